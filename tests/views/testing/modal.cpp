#include "modal.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace olm::test {

void typeIntoCell(QWidget* grid, const QString& text)
{
    QTest::keyClicks(grid, text.left(1));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid;
    QTest::keyClicks(target, text.mid(1));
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
