#include "modal.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>

namespace olm::test {

void whenModalOpens(std::function<void(QWidget*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("OLM_SCREENSHOT_DIR");
    if (folder.isEmpty() || !widget)
        return;
    if (!widget->isVisible())
        widget->show();
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace olm::test
