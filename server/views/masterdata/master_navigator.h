#pragma once

// The navigator bar under a master-data grid: eight buttons - prior, next, insert, delete,
// edit, post, cancel, refresh - that act on the grid's current row, enabled as the grid's
// mode allows. The buttons are named after the navigator ("wwDBNavigator1Prior"); their
// hints are the grid toolkit's, in the interface language (navigator_texts.h).

#include <QWidget>

class QToolButton;

namespace olm {

class MasterGrid;

class MasterNavigator : public QWidget {
    Q_OBJECT
public:
    explicit MasterNavigator(QWidget* parent = nullptr);

    // The grid it drives; call once the grid has its model.
    void setGrid(MasterGrid* grid);
    MasterGrid* grid() const { return m_grid; }

    // The hints of the interface language in use.
    void retranslate();
    QToolButton* button(const QString& which) const; // "Prior", "Next", ... "Refresh"

private:
    void updateButtons();

    MasterGrid* m_grid = nullptr;
    QList<QToolButton*> m_buttons;
};

} // namespace olm
