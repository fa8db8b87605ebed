#include "tray.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QWidget>

namespace olm {

TrayIcon::TrayIcon(QWidget& window, bool trayAvailable, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_trayAvailable(trayAvailable)
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu())
{
    setObjectName(QStringLiteral("TrayIcon1"));
    m_icon->setObjectName(QStringLiteral("TrayIcon1"));
    m_icon->setToolTip(QStringLiteral("OlmPrintServer"));
    QIcon picture = window.windowIcon();
    if (picture.isNull())
        picture = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    m_icon->setIcon(picture);

    auto* restore = m_menu->addAction(QStringLiteral("Restaurar"));
    restore->setObjectName(QStringLiteral("Restaurar1"));
    m_menu->addSeparator();
    auto* finish = m_menu->addAction(QStringLiteral("&Finalizar"));
    finish->setObjectName(QStringLiteral("Sair1"));
    m_icon->setContextMenu(m_menu);

    connect(restore, &QAction::triggered, this, &TrayIcon::restoreRequested);
    connect(finish, &QAction::triggered, this, &TrayIcon::finishRequested);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit restoreRequested();
    });
    connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayIcon::restoreRequested);
    setTexts(QStringLiteral("Aplicativo Minimizado"), QStringLiteral("Restaurar"), QStringLiteral("&Finalizar"));
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
    delete m_menu;
}

void TrayIcon::setTexts(const QString& balloonTitle, const QString& restore, const QString& finish)
{
    m_icon->setProperty("balloonTitle", balloonTitle);
    m_menu->actions().at(0)->setText(restore);
    m_menu->actions().at(2)->setText(finish);
}

void TrayIcon::sendAway()
{
    if (!m_trayAvailable) {
        m_window.showMinimized();
        return;
    }
    m_window.hide();
    m_icon->show();
    m_icon->showMessage(
        m_icon->property("balloonTitle").toString(), QStringLiteral("OlmPrintServer"), QSystemTrayIcon::Information);
}

void TrayIcon::bringBack()
{
    m_icon->hide();
    m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
}

} // namespace olm
