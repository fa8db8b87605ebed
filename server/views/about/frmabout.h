#pragma once

// "Sobre": the program's name and picture, its version and release, the operating system
// with its word size, and links to the maker's site and support address. Shows what it is
// given; nothing is stored.
//
// GUI thread only. Modal, freed by its owner.

#include "link_label.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TfrmAbout;
}

namespace olm {

class TfrmAbout : public QDialog {
    Q_OBJECT

public:
    // version: the program's "major.minor.release.build" (FileVersionText() when empty).
    explicit TfrmAbout(QWidget* parent = nullptr, QString version = {}, UrlOpener opener = {});
    ~TfrmAbout() override;

    // The label texts, as FormShow fills them.
    static QString versionText(const QString& version);
    static QString releaseText(const QString& version);
    static QString systemText(const QString& productName, bool is64Bit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    std::unique_ptr<Ui::TfrmAbout> m_ui;
    QString m_version;
};

} // namespace olm
