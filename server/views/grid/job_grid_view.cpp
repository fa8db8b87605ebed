#include "job_grid_view.h"

#include "job_formats.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QTableView>
#include <cmath>

namespace olm {

namespace {

constexpr int kCellPadding = 10;
const QColor kNavy(0, 0, 128);

int widestWord(const QFontMetrics& metrics, const QString& title)
{
    int widest = 0;
    for (const QString& word : title.split(u' ', Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

} // namespace

QString JobGridDelegate::displayText(const QVariant& value, const QLocale& locale) const
{
    if (value.metaType().id() == QMetaType::Double)
        return formatCurrency(value.toDouble());
    return QStyledItemDelegate::displayText(value, locale);
}

void JobGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    if (!(cell.features & QStyleOptionViewItem::HasCheckIndicator)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = cell.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect indicator = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, widget);
    const Qt::CheckState state = cell.checkState;
    // The cell's background and selection without the box, then the box centred.
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    QStyleOptionViewItem box(cell);
    box.rect = QStyle::alignedRect(cell.direction, Qt::AlignCenter, indicator.size(), option.rect);
    box.state &= ~QStyle::State_HasFocus;
    box.state |= state == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
}

int columnPixels(const QTableView* grid, const QString& title, int characters)
{
    const QFontMetrics cells(grid->font());
    const QFontMetrics titles(grid->horizontalHeader()->font());
    // Digits are wider than the average character, and times, dates and money are digits.
    const int character = std::max(cells.averageCharWidth(), cells.horizontalAdvance(u'0'));
    // A title may take two lines, never less than its longest word: a one-character
    // column still reads "Colorido".
    return std::max(character * characters + kCellPadding, widestWord(titles, title) + 2 * kCellPadding);
}

int columnCharacters(const QTableView* grid, int pixels)
{
    const QFontMetrics cells(grid->font());
    const int character = std::max({ 1, cells.averageCharWidth(), cells.horizontalAdvance(u'0') });
    return std::clamp(static_cast<int>(std::lround(double(pixels - kCellPadding) / character)), 1, kMaxColumnWidth);
}

void setupJobGrid(QTableView* grid, JobGridModel* model)
{
    grid->setModel(model);
    grid->setItemDelegate(new JobGridDelegate(grid));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->setAlternatingRowColors(false);
    grid->setCornerButtonEnabled(false);

    QPalette palette = grid->palette();
    for (auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Highlight, kNavy);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    grid->setPalette(palette);

    const QFontMetrics metrics(grid->font());
    QHeaderView* rows = grid->verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(metrics.height() + 6);

    QHeaderView* titles = grid->horizontalHeader();
    titles->setSectionsMovable(true);
    titles->setHighlightSections(false);
    titles->setStretchLastSection(false);
    titles->setMinimumSectionSize(16);
    // Two title lines; a long title wraps onto the second.
    titles->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment(Qt::TextWordWrap));
    const QFontMetrics titleMetrics(titles->font());
    titles->setFixedHeight(2 * titleMetrics.lineSpacing() + 8);

    for (int c = 0; c < model->columnCount(); ++c) {
        grid->setColumnHidden(c, model->isHidden(c));
        grid->setColumnWidth(c, columnPixels(grid, model->title(c), model->column(c).width));
    }
}

void applyLayout(QTableView* grid, JobGridModel* model, const QList<ColumnLayout>& layout)
{
    QHeaderView* header = grid->horizontalHeader();
    for (qsizetype position = 0; position < layout.size(); ++position) {
        const int logical = model->columnOf(layout[position].field);
        if (logical < 0)
            continue;
        header->moveSection(header->visualIndex(logical), static_cast<int>(position));
        model->setLayoutTitle(logical, layout[position].title);
        grid->setColumnWidth(logical, columnPixels(grid, model->title(logical), layout[position].width));
    }
}

QList<ColumnLayout> currentLayout(const QTableView* grid, const JobGridModel* model)
{
    QList<ColumnLayout> layout;
    for (int column : shownColumnsInOrder(grid, model))
        layout << ColumnLayout { model->column(column).name, columnCharacters(grid, grid->columnWidth(column)),
            model->title(column) };
    return layout;
}

void restoreLayout(QTableView* grid, JobGridModel* model, const QString& iniFile)
{
    applyLayout(
        grid, model, readGridLayout(iniFile, model->definition()).value_or(designedLayout(model->definition())));
}

bool saveLayout(const QTableView* grid, const JobGridModel* model, const QString& iniFile)
{
    return writeGridLayout(iniFile, model->definition(), currentLayout(grid, model));
}

QList<int> shownColumnsInOrder(const QTableView* grid, const JobGridModel* model)
{
    QList<int> columns;
    const QHeaderView* header = grid->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!model->isHidden(logical))
            columns << logical;
    }
    return columns;
}

CurrentRowKeeper::CurrentRowKeeper(QTableView* grid, JobGridModel* model)
    : QObject(grid)
    , m_grid(grid)
    , m_model(model)
{
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CurrentRowKeeper::remember);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        tryRestore();
        // A filter or a removed row resets the model without a read to wait for.
        if (!m_model->isLoading())
            settle();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, &CurrentRowKeeper::tryRestore);
    connect(model, &JobGridModel::loadFinished, this, &CurrentRowKeeper::settle);
    connect(model, &JobGridModel::loadFailed, this, &CurrentRowKeeper::settle);
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        // The operator chose a row: that row wins over the one being waited for.
        if (!m_restoring && now.isValid())
            m_pending = false;
    });
}

int CurrentRowKeeper::currentRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CurrentRowKeeper::setCurrentRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = m_grid->currentIndex();
    int column = current.isValid() ? current.column() : -1;
    if (column < 0 || m_grid->isColumnHidden(column))
        column = m_grid->horizontalHeader()->logicalIndex(0);
    const QModelIndex target = m_model->index(row, column);
    m_grid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_grid->scrollTo(target, QAbstractItemView::EnsureVisible);
}

void CurrentRowKeeper::remember()
{
    if (m_pending)
        return; // still waiting for the row of an earlier reset
    m_oldRow = currentRow();
    m_key = m_model->printIdAt(m_oldRow);
    m_pending = true;
}

void CurrentRowKeeper::tryRestore()
{
    if (!m_pending || m_key == 0)
        return;
    const int row = m_model->rowOfPrintId(m_key);
    if (row < 0)
        return;
    m_pending = false;
    m_restoring = true;
    setCurrentRow(row);
    m_restoring = false;
}

void CurrentRowKeeper::settle()
{
    if (!m_pending && currentRow() >= 0)
        return;
    const bool hadRow = m_pending && m_key != 0;
    m_pending = false;
    if (m_model->rowCount() == 0)
        return;
    m_restoring = true;
    if (hadRow && m_oldRow >= 0)
        setCurrentRow(std::min(m_oldRow, m_model->rowCount() - 1));
    else if (currentRow() < 0)
        setCurrentRow(0);
    m_restoring = false;
}

} // namespace olm
