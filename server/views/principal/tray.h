#pragma once

// The tray icon (TrayIcon1): hint "OlmPrintServer", a balloon when the window goes to the
// tray, and the menu "Restaurar" / "&Finalizar". A desktop without a tray (a plain GNOME
// session) gets the window minimised to the task bar instead: a window is never hidden
// with no way back.

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

namespace olm {

class TrayIcon : public QObject {
    Q_OBJECT

public:
    // trayAvailable: whether the desktop shows tray icons (QSystemTrayIcon::isSystemTrayAvailable).
    TrayIcon(QWidget& window, bool trayAvailable, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Sends the window away: to the tray with the balloon, or minimised to the task bar.
    void sendAway();
    // Shows the window again, in front, and hides the icon.
    void bringBack();

    // The tray texts of the current language.
    void setTexts(const QString& balloonTitle, const QString& restore, const QString& finish);

    QSystemTrayIcon& icon() { return *m_icon; }
    QMenu& menu() { return *m_menu; }
    bool inTray() const { return m_icon->isVisible(); }
    // Whether the desktop has a tray; without one the window waits in the task bar.
    bool available() const { return m_trayAvailable; }

signals:
    // A click, a double click, the balloon or "Restaurar".
    void restoreRequested();
    // "&Finalizar".
    void finishRequested();

private:
    QWidget& m_window;
    bool m_trayAvailable;
    QSystemTrayIcon* m_icon;
    QMenu* m_menu;
};

} // namespace olm
