#include "master_grid.h"

#include "dialogs.h"
#include "grid_language.h"
#include "job_grid_view.h"
#include "language_context.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTimer>

namespace olm {

namespace {

constexpr int kListMaxHeight = 209;

bool isCheckColumn(const QModelIndex& index)
{
    return index.flags() & Qt::ItemIsUserCheckable;
}

// The list of a look-up editor: a grid of the chosen columns that selects whole rows.
QTableView* listGrid(QComboBox* combo, const LookupEditor& lookup)
{
    auto* list = new QTableView(combo);
    list->verticalHeader()->hide();
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setShowGrid(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->horizontalHeader()->setStretchLastSection(true);
    combo->setView(list); // takes the model of the combo
    const int columns = lookup.list ? lookup.list->columnCount() : 0;
    const QFontMetrics metrics(combo->font());
    const int character = std::max(metrics.averageCharWidth(), metrics.horizontalAdvance(u'0'));
    int width = 0;
    for (int c = 0; c < columns; ++c)
        list->setColumnHidden(c, true);
    for (const auto& [column, characters] : lookup.listColumns) {
        list->setColumnHidden(column, false);
        list->setColumnWidth(column, characters * character + 10);
        width += characters * character + 10;
    }
    list->setMinimumWidth(width + 24);
    // At most 209 pixels high, the header included.
    const int rowHeight = std::max(1, list->verticalHeader()->defaultSectionSize());
    const int header = list->horizontalHeader()->sizeHint().height();
    combo->setMaxVisibleItems(std::max(1, (kListMaxHeight - header) / rowHeight));
    list->setMaximumHeight(kListMaxHeight);
    return list;
}

int rowOfKey(const QAbstractItemModel* list, int keyColumn, const QVariant& key)
{
    if (!list || key.isNull())
        return -1;
    for (int row = 0; row < list->rowCount(); ++row)
        if (list->index(row, keyColumn).data(Qt::EditRole).toString() == key.toString())
            return row;
    return -1;
}

} // namespace

MasterDelegate::MasterDelegate(MasterModel* model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

QWidget* MasterDelegate::createEditor(
    QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (m_lookups.contains(index.column())) {
        const LookupEditor& lookup = m_lookups[index.column()];
        auto* combo = new QComboBox(parent);
        combo->setObjectName(lookup.name);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setEditable(lookup.typingOpensList);
        combo->setModel(lookup.list);
        combo->setModelColumn(lookup.displayColumn);
        listGrid(combo, lookup);
        if (lookup.typingOpensList) {
            // Typing drops the list down with the names that begin with the text.
            QCompleter* completer = combo->completer();
            completer->setCompletionMode(QCompleter::PopupCompletion);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setFilterMode(Qt::MatchStartsWith);
        }
        return combo;
    }
    const MasterColumn& column = m_model->definition().columns[index.column()];
    switch (column.type) {
    case MasterType::Date: {
        auto* date = new QDateEdit(parent);
        date->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        date->setCalendarPopup(true);
        return date;
    }
    case MasterType::Text: {
        auto* line = new QLineEdit(parent);
        line->setMaxLength(column.width);
        return line;
    }
    case MasterType::Money: {
        auto* line = new QLineEdit(parent);
        line->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return line;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void MasterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const LookupEditor& lookup = m_lookups[index.column()];
        combo->setCurrentIndex(rowOfKey(lookup.list, lookup.keyColumn, value));
        if (combo->isEditable()) {
            if (combo->currentIndex() < 0)
                combo->setEditText(QString());
            // A key typed into the cell replaces the name shown, as in a text cell.
            combo->lineEdit()->selectAll();
        }
        return;
    }
    if (auto* date = qobject_cast<QDateEdit*>(editor)) {
        date->setDate(value.toDate().isValid() ? value.toDate() : QDate::currentDate());
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(value.toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void MasterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A refusal's message box takes the focus from the editor, which would commit it again.
    if (m_writing)
        return;
    m_writing = true;
    m_refused = false;
    const auto done = qScopeGuard([this] { m_writing = false; });
    const auto write = [&](const QVariant& value) { m_refused = !model->setData(index, value); };
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        const LookupEditor& lookup = m_lookups[index.column()];
        int row = combo->currentIndex();
        if (combo->isEditable()) {
            const QString typed = combo->currentText().trimmed();
            if (typed.isEmpty()) {
                if (lookup.clearKeyEmpties && !index.data(Qt::EditRole).isNull())
                    write(QVariant());
                return;
            }
            row = -1;
            for (int r = 0; lookup.list && r < lookup.list->rowCount(); ++r) {
                if (lookup.list->index(r, lookup.displayColumn).data().toString().compare(typed, Qt::CaseInsensitive)
                    == 0) {
                    row = r;
                    break;
                }
            }
        }
        if (row < 0 || !lookup.list)
            return; // a text that names nothing leaves the cell as it was
        const QVariant key = lookup.list->index(row, lookup.keyColumn).data(Qt::EditRole);
        if (key.toString() != index.data(Qt::EditRole).toString())
            write(key);
        return;
    }
    if (auto* date = qobject_cast<QDateEdit*>(editor)) {
        if (date->date() != index.data(Qt::EditRole).toDate())
            write(date->date());
        return;
    }
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // An untouched cell is not written: a price keeps its four places.
        if (line->text() != index.data(Qt::EditRole).toString())
            write(line->text());
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

bool MasterDelegate::editorEvent(
    QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!isCheckColumn(index))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // The box stands in the middle of the cell: a click anywhere in the cell, or Space,
    // switches it.
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        return true;
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    if (!toggle)
        return false;
    const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    return true;
}

void MasterDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The check box alone, in the middle of the cell, as the job grids draw theirs.
    static const JobGridDelegate boxes;
    if (isCheckColumn(index))
        boxes.paint(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
}

MasterGrid::MasterGrid(QWidget* parent)
    : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    connect(qApp, &QApplication::focusChanged, this, &MasterGrid::onFocusChanged);
}

void MasterGrid::bind(MasterModel* model, Dialogs& dialogs, const QList<int>& widths)
{
    m_model = model;
    m_dialogs = &dialogs;
    setModel(model);
    m_delegate = new MasterDelegate(model, this);
    setItemDelegate(m_delegate);
    const auto& columns = model->definition().columns;
    int shown = 0;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        setColumnHidden(static_cast<int>(c), columns[c].hidden);
        if (!columns[c].hidden && shown < widths.size())
            setColumnWidth(static_cast<int>(c), columnPixels(this, columns[c].name, widths[shown++]));
    }
    // The current row stays on its key when the query runs again.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const int row = currentRow();
        m_keptRow = row;
        m_keptColumn = std::max(0, currentIndex().column());
        m_keptKey = row >= 0 ? m_model->keyAt(row) : QVariant();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        int row = m_model->rowOfKey(m_keptKey);
        if (row < 0)
            row = std::min(m_keptRow, m_model->rowCount() - 1);
        if (row < 0 && m_model->rowCount() > 0)
            row = 0;
        if (row >= 0)
            setCurrentIndex(m_model->index(row, m_keptColumn));
    });
}

int MasterGrid::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

void MasterGrid::setCurrentRow(int row)
{
    if (!m_model || row < 0 || row >= m_model->rowCount())
        return;
    int column = currentIndex().isValid() ? currentIndex().column() : -1;
    if (column < 0 || isColumnHidden(column)) {
        column = 0;
        while (column < m_model->columnCount() - 1 && isColumnHidden(column))
            ++column;
    }
    setCurrentIndex(m_model->index(row, column));
}

bool MasterGrid::owns(const QWidget* widget) const
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == this)
            return true;
    return false;
}

void MasterGrid::onFocusChanged(QWidget* old, QWidget* now)
{
    // Leaving the grid for another control of the same window posts the pending row; a
    // message box or another window taking the focus is not leaving it.
    if (!m_model || !owns(old) || owns(now) || !now || now->window() != window())
        return;
    // An editor still open holds a value the row refused: the row waits for it.
    if (editing())
        return;
    if (m_model->state() != MasterModel::State::Browse)
        m_model->post();
}

void MasterGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_model || m_revertingRow || !previous.isValid() || current.row() == previous.row())
        return;
    if (m_model->editRow() != previous.row() || m_model->state() == MasterModel::State::Browse)
        return;
    if (!m_model->post()) {
        // The row keeps its typed values and stays the current one.
        m_revertingRow = true;
        QTimer::singleShot(0, this, [this, previous = QPersistentModelIndex(previous)] {
            if (previous.isValid())
                setCurrentIndex(previous);
            m_revertingRow = false;
        });
    }
}

bool MasterGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (m_model && index.isValid() && (m_model->flags(index) & Qt::ItemIsEditable)
        && state() != QAbstractItemView::EditingState) {
        bool opens = trigger == QAbstractItemView::AllEditTriggers || (editTriggers() & trigger);
        if (trigger == QAbstractItemView::AnyKeyPressed && event) {
            const auto* key = static_cast<QKeyEvent*>(event);
            opens = opens && !key->text().isEmpty() && key->text().at(0).isPrint()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        }
        // The guard runs before an editor exists: a refused row shows its message and
        // nothing of the typed key reaches the cell.
        if (opens && m_model->editRow() != index.row() && !m_model->edit(index.row()))
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

void MasterGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // While its value is being written (a message box about it may be open) the editor stays;
    // a value the row refused stays in it to be corrected, unless the edit is dropped or the
    // user already moved to another cell.
    if (m_delegate && m_delegate->writing())
        return;
    if (m_delegate && m_delegate->takeRefusal() && hint != QAbstractItemDelegate::RevertModelCache
        && indexWidget(currentIndex()) == editor) {
        QTimer::singleShot(0, editor, [editor] { editor->setFocus(); });
        return;
    }
    // Enter leaves the cell for the next column, as the toolkit's grids do.
    const bool next = hint == QAbstractItemDelegate::SubmitModelCache;
    QTableView::closeEditor(editor, next ? QAbstractItemDelegate::NoHint : hint);
    if (next)
        moveToColumn(1);
}

void MasterGrid::moveToColumn(int step)
{
    const QModelIndex at = currentIndex();
    if (!at.isValid())
        return;
    int column = at.column();
    do
        column += step;
    while (column >= 0 && column < m_model->columnCount() && isColumnHidden(column));
    if (column >= 0 && column < m_model->columnCount())
        setCurrentIndex(m_model->index(at.row(), column));
}

void MasterGrid::keyPressEvent(QKeyEvent* event)
{
    if (!m_model) {
        QTableView::keyPressEvent(event);
        return;
    }
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Delete:
        if (ctrl) {
            deleteRow();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Insert:
        insertRow();
        event->accept();
        return;
    case Qt::Key_Down:
        if (currentRow() == m_model->rowCount() - 1 && !(event->modifiers() & Qt::AltModifier)) {
            appendRow();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // From an open editor the key comes on here too: its delegate already hands the value
        // over and closes it, and that close moves on (or, the value refused, keeps it open).
        if (!editing())
            moveToColumn(1);
        event->accept();
        return;
    case Qt::Key_Escape:
        if (m_model->state() != MasterModel::State::Browse) {
            cancelRow();
            event->accept();
            return;
        }
        break;
    case Qt::Key_V:
        if (ctrl) {
            pasteIntoCell();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    if (!event->text().isEmpty() && event->text().at(0).isPrint() && !ctrl) {
        // A typed key opens the cell's editor or, refused, does nothing else.
        if (!edit(currentIndex(), QAbstractItemView::AnyKeyPressed, event))
            event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void MasterGrid::priorRow()
{
    if (currentRow() > 0)
        setCurrentRow(currentRow() - 1);
}

void MasterGrid::nextRow()
{
    if (currentRow() + 1 < m_model->rowCount())
        setCurrentRow(currentRow() + 1);
}

bool MasterGrid::insertRow()
{
    const int row = std::max(0, currentRow());
    if (!m_model->insert(row))
        return false;
    setCurrentRow(m_model->editRow());
    return true;
}

bool MasterGrid::appendRow()
{
    if (m_model->state() == MasterModel::State::Insert && !m_model->isModified())
        return false; // an untouched new row is not followed by another
    if (!m_model->insert(m_model->rowCount()))
        return false;
    setCurrentRow(m_model->editRow());
    return true;
}

bool MasterGrid::deleteRow()
{
    const int row = currentRow();
    if (row < 0 || !m_dialogs)
        return false;
    const NavigatorTexts texts = connectedGridTexts().navigator;
    if (m_dialogs->message(this, DialogKind::Confirmation, texts.deleteQuestion,
            { DialogButton::Ok, DialogButton::Cancel }, DialogButton::Cancel)
        != DialogButton::Ok)
        return false;
    if (!m_model->remove(row))
        return false;
    if (m_model->rowCount() > 0)
        setCurrentRow(std::min(row, m_model->rowCount() - 1));
    return true;
}

bool MasterGrid::editRow()
{
    const int row = currentRow();
    if (row < 0 || !m_model->edit(row))
        return false;
    edit(currentIndex(), QAbstractItemView::AllEditTriggers, nullptr);
    return true;
}

bool MasterGrid::commitEditor()
{
    QWidget* editor = editing() ? indexWidget(currentIndex()) : nullptr;
    if (!editor)
        return true;
    m_delegate->takeRefusal();
    commitData(editor);
    if (m_delegate->takeRefusal())
        return false;
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
}

bool MasterGrid::postRow()
{
    // What the open editor holds belongs to the row being posted.
    if (!commitEditor())
        return false;
    const int row = m_model->editRow();
    if (!m_model->post())
        return false;
    if (row >= 0)
        setCurrentRow(row);
    return true;
}

void MasterGrid::cancelRow()
{
    if (QWidget* editor = editing() ? indexWidget(currentIndex()) : nullptr)
        QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
    const int row = currentRow();
    m_model->cancel();
    if (m_model->rowCount() > 0)
        setCurrentRow(std::clamp(row, 0, m_model->rowCount() - 1));
}

bool MasterGrid::refreshRows()
{
    return m_model->refresh();
}

bool MasterGrid::pasteIntoCell()
{
    const QModelIndex at = currentIndex();
    if (!at.isValid())
        return false;
    // The first cell of what was copied.
    QString text = QApplication::clipboard()->text();
    text = text.section(u'\n', 0, 0).section(u'\t', 0, 0);
    if (text.endsWith(u'\r'))
        text.chop(1);
    return m_model->setData(at, text);
}

} // namespace olm
