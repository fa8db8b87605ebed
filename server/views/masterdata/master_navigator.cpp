#include "master_navigator.h"

#include "grid_icons.h"
#include "grid_language.h"
#include "language_context.h"
#include "master_grid.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace olm {

namespace {

struct ButtonDef {
    const char* suffix;
    icons::Glyph glyph;
};

const ButtonDef kButtons[] = {
    { "Prior", icons::Glyph::Prior },
    { "Next", icons::Glyph::Next },
    { "Insert", icons::Glyph::Insert },
    { "Delete", icons::Glyph::Delete },
    { "Edit", icons::Glyph::Edit },
    { "Post", icons::Glyph::Post },
    { "Cancel", icons::Glyph::Cancel },
    { "Refresh", icons::Glyph::Refresh },
};

} // namespace

MasterNavigator::MasterNavigator(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (const ButtonDef& def : kButtons) {
        auto* button = new QToolButton(this);
        button->setIcon(icons::icon(def.glyph));
        button->setIconSize(QSize(18, 18));
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus); // a click leaves the focus in the grid
        button->setProperty("navigatorButton", QString::fromLatin1(def.suffix));
        layout->addWidget(button);
        m_buttons << button;
    }
    retranslate();
    updateButtons();
}

void MasterNavigator::setGrid(MasterGrid* grid)
{
    m_grid = grid;
    for (QToolButton* button : m_buttons)
        button->setObjectName(objectName() + button->property("navigatorButton").toString());
    connect(m_buttons[0], &QToolButton::clicked, grid, &MasterGrid::priorRow);
    connect(m_buttons[1], &QToolButton::clicked, grid, &MasterGrid::nextRow);
    connect(m_buttons[2], &QToolButton::clicked, grid, &MasterGrid::insertRow);
    connect(m_buttons[3], &QToolButton::clicked, grid, &MasterGrid::deleteRow);
    connect(m_buttons[4], &QToolButton::clicked, grid, &MasterGrid::editRow);
    connect(m_buttons[5], &QToolButton::clicked, grid, &MasterGrid::postRow);
    connect(m_buttons[6], &QToolButton::clicked, grid, &MasterGrid::cancelRow);
    connect(m_buttons[7], &QToolButton::clicked, grid, &MasterGrid::refreshRows);
    MasterModel* model = grid->masterModel();
    connect(model, &MasterModel::stateChanged, this, &MasterNavigator::updateButtons);
    connect(model, &QAbstractItemModel::modelReset, this, &MasterNavigator::updateButtons);
    connect(model, &QAbstractItemModel::rowsInserted, this, &MasterNavigator::updateButtons);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &MasterNavigator::updateButtons);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this, &MasterNavigator::updateButtons);
    updateButtons();
}

QToolButton* MasterNavigator::button(const QString& which) const
{
    for (QToolButton* button : m_buttons)
        if (button->property("navigatorButton").toString() == which)
            return button;
    return nullptr;
}

void MasterNavigator::retranslate()
{
    const NavigatorTexts t = connectedGridTexts().navigator;
    const QString hints[] = { t.prior, t.next, t.insert, t.remove, t.edit, t.post, t.cancel, t.refresh };
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setToolTip(hints[i]);
}

void MasterNavigator::updateButtons()
{
    if (!m_grid || !m_grid->masterModel()) {
        for (QToolButton* button : m_buttons)
            button->setEnabled(false);
        return;
    }
    const MasterModel* model = m_grid->masterModel();
    const int rows = model->rowCount();
    const int row = m_grid->currentRow();
    const bool browsing = model->state() == MasterModel::State::Browse;
    m_buttons[0]->setEnabled(row > 0);
    m_buttons[1]->setEnabled(row >= 0 && row + 1 < rows);
    m_buttons[2]->setEnabled(true);
    m_buttons[3]->setEnabled(row >= 0);
    m_buttons[4]->setEnabled(browsing && row >= 0);
    m_buttons[5]->setEnabled(!browsing);
    m_buttons[6]->setEnabled(!browsing);
    m_buttons[7]->setEnabled(true);
}

} // namespace olm
