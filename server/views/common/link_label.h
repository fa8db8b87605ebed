#pragma once

// Makes a plain label act as a link: a mouse over it changes its font (bold or underlined,
// as the form wants), a left click opens its address. The address opens through a
// UrlOpener, the desktop's by default, so tests see what would open.

#include <QString>
#include <QUrl>
#include <functional>

class QLabel;

namespace olm {

using UrlOpener = std::function<void(const QUrl&)>;

// The desktop's handler for web pages and mailto: addresses.
UrlOpener desktopUrlOpener();

enum class LinkHover { Bold, Underline };

// The label keeps the behaviour for its life; the filter is its child.
void makeLink(QLabel* label, LinkHover hover, QUrl address, UrlOpener opener);

// The maker's web site and support address that the login and the about box show.
QString makerSite();
QString makerSupportEmail();

} // namespace olm
