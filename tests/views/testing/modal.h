#pragma once

// Helpers for tests that use windows as a person does: they meet real modal boxes, type
// into grids and look at what is shown.

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <type_traits>

namespace olm::test {

// Acts on the modal box of type Box that the code under test is about to open, once it is
// open, however many boxes are open beneath it: the box's own event loop runs the check.
// Call it before the code that opens the box.
template <typename Box = QWidget> void whenModalOpens(std::type_identity_t<std::function<void(Box*)>> act)
{
    auto* timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
        auto* box = qobject_cast<Box*>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

// Types into a grid's current cell as a person does: the first key opens the editor, the
// others go where the focus then is.
void typeIntoCell(QWidget* grid, const QString& text);

// With OLM_SCREENSHOT_DIR set, saves what the widget shows as <name>.png there, for a
// person to look at; otherwise does nothing.
void saveScreenshot(QWidget* widget, const QString& name);

} // namespace olm::test
