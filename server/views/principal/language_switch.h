#pragma once

// The interface language at run time: what the toolkit itself draws (message box captions
// and buttons, Qt's own dialogs, the grid toolkit's texts, the tray) follows the language at
// start and after every switch; the switch itself stores the choice, translates every open
// window and tells the user to restart. GUI thread only.

#include <QString>
#include <optional>

namespace olm {

class TrayIcon;

struct TrayTexts {
    QString balloonTitle;
    QString restore; // Restaurar1
    QString finish; // Sair1
};

// The tray's texts of a language; nullopt for a code outside "pt_BR", "en" and "es"
// (compared exactly).
std::optional<TrayTexts> trayTexts(const QString& code);

// The fixed notice after a switch; empty for an unknown code.
QString restartNotice(const QString& code);

// Puts the toolkit's texts into a language: the grid set in force, the tray's texts (when a
// tray is given), the captions and buttons of every message box (the dialog layer's texts,
// from the language's message file) and Qt's translations for its own dialogs (file dialog,
// print preview, edit menus). A code outside the three changes nothing.
void TranslateStandardDialogs(const QString& code, TrayIcon* tray);

// The language Qt's own dialogs are in now: the code whose translations are loaded, empty
// for Qt's built-in English.
QString qtTranslationsLanguage();

} // namespace olm
