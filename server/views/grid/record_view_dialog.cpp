#include "record_view_dialog.h"

#include "dialogs.h"
#include "grid_icons.h"
#include "grid_language.h"
#include "job_actions.h"
#include "job_formats.h"
#include "record_edit.h"
#include "ui_record_view_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QSqlDatabase>

namespace olm {

RecordViewDialog::RecordViewDialog(JobGridModel& model, const QString& connectionName, Dialogs& dialogs, int row,
    const QList<int>& columns, int pageRows, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::RecordViewDialog>())
    , m_model(model)
    , m_connectionName(connectionName)
    , m_dialogs(dialogs)
    , m_columns(columns)
    , m_row(model.rowCount() > 0 ? std::clamp(row, 0, model.rowCount() - 1) : -1)
    , m_pageRows(std::max(1, pageRows))
{
    m_ui->setupUi(this);
    const GridLanguageTexts& t = connectedGridTexts();
    setWindowTitle(t.recordViewCaption);
    m_ui->btnFechar->setText(t.close);

    const struct {
        QToolButton* button;
        icons::Glyph glyph;
        QString hint;
    } navigator[] = {
        { m_ui->btnFirst, icons::Glyph::First, t.first },
        { m_ui->btnPrior, icons::Glyph::Prior, t.prior },
        { m_ui->btnNext, icons::Glyph::Next, t.next },
        { m_ui->btnLast, icons::Glyph::Last, t.last },
        { m_ui->btnEdit, icons::Glyph::Edit, t.edit },
        { m_ui->btnPost, icons::Glyph::Post, t.post },
        { m_ui->btnCancel, icons::Glyph::Cancel, t.cancelEdit },
        { m_ui->btnRefresh, icons::Glyph::Refresh, t.refresh },
        { m_ui->btnPriorPage, icons::Glyph::PriorPage, t.priorPage },
        { m_ui->btnNextPage, icons::Glyph::NextPage, t.nextPage },
    };
    for (const auto& entry : navigator) {
        entry.button->setIcon(icons::icon(entry.glyph));
        entry.button->setToolTip(entry.hint);
    }
    connect(m_ui->btnFirst, &QToolButton::clicked, this, [this] { moveTo(0); });
    connect(m_ui->btnPrior, &QToolButton::clicked, this, [this] { moveTo(m_row - 1); });
    connect(m_ui->btnNext, &QToolButton::clicked, this, [this] { moveTo(m_row + 1); });
    connect(m_ui->btnLast, &QToolButton::clicked, this, [this] { moveTo(m_model.rowCount() - 1); });
    connect(m_ui->btnPriorPage, &QToolButton::clicked, this, [this] { moveTo(std::max(0, m_row - m_pageRows)); });
    connect(m_ui->btnNextPage, &QToolButton::clicked, this,
        [this] { moveTo(std::min(m_model.rowCount() - 1, m_row + m_pageRows)); });
    connect(m_ui->btnEdit, &QToolButton::clicked, this, &RecordViewDialog::edit);
    connect(m_ui->btnPost, &QToolButton::clicked, this, &RecordViewDialog::post);
    connect(m_ui->btnCancel, &QToolButton::clicked, this, &RecordViewDialog::cancelEdit);
    connect(m_ui->btnRefresh, &QToolButton::clicked, this, &RecordViewDialog::refreshRow);
    connect(m_ui->btnFechar, &QPushButton::clicked, this, &RecordViewDialog::reject);

    const QFontMetrics metrics(font());
    for (int column : m_columns) {
        const GridColumn& c = model.column(column);
        auto* editor = new QLineEdit(m_ui->fieldsPanel);
        editor->setObjectName(c.name);
        const bool editable = isEditableColumn(c);
        editor->setReadOnly(!editable);
        if (const JobColumn* target = findJobColumn(c.name); target && target->type == JobColumnType::Text)
            editor->setMaxLength(std::max(target->width, 1) + 50); // longer typing is refused with a message
        const int characters = std::clamp(c.width, 8, 40);
        editor->setMinimumWidth(metrics.averageCharWidth() * characters + 16);
        if (!editable)
            editor->setStyleSheet(QStringLiteral("QLineEdit { background: #f0f0f0; color: #404040; }"));
        connect(editor, &QLineEdit::textEdited, this, [this] {
            if (!m_filling)
                setEditing(true);
        });
        const QString title = model.title(column).isEmpty() ? c.name : model.title(column);
        m_ui->fieldsLayout->addRow(title + u':', editor);
        m_editors.insert(column, editor);
    }
    fill();
    // Every field in sight without scrolling, on an ordinary screen.
    resize(std::max(width(), 500), std::max(height(), m_ui->fieldsPanel->sizeHint().height() + 110));
}

RecordViewDialog::~RecordViewDialog() = default;

QLineEdit* RecordViewDialog::editor(const QString& field) const
{
    const int column = m_model.columnOf(field);
    return m_editors.value(column, nullptr);
}

void RecordViewDialog::fill()
{
    m_filling = true;
    for (auto it = m_editors.constBegin(); it != m_editors.constEnd(); ++it) {
        QString text;
        if (m_row >= 0) {
            text = m_model.text(m_row, it.key());
            if (m_model.column(it.key()).kind == ColumnKind::Money && !m_model.value(m_row, it.key()).isNull())
                text = formatCurrency(m_model.value(m_row, it.key()).toDouble());
        }
        it.value()->setText(text);
        it.value()->setCursorPosition(0);
    }
    m_filling = false;
    setEditing(false);
}

void RecordViewDialog::setEditing(bool editing)
{
    m_editing = editing;
    m_ui->lbEstado->setText(editing ? connectedGridTexts().editing : QString());
    updateButtons();
}

void RecordViewDialog::updateButtons()
{
    const bool any = m_row >= 0;
    const int last = m_model.rowCount() - 1;
    m_ui->btnFirst->setEnabled(any && m_row > 0);
    m_ui->btnPrior->setEnabled(any && m_row > 0);
    m_ui->btnPriorPage->setEnabled(any && m_row > 0);
    m_ui->btnNext->setEnabled(any && m_row < last);
    m_ui->btnLast->setEnabled(any && m_row < last);
    m_ui->btnNextPage->setEnabled(any && m_row < last);
    m_ui->btnEdit->setEnabled(any && !m_editing);
    m_ui->btnPost->setEnabled(any && m_editing);
    m_ui->btnCancel->setEnabled(any && m_editing);
    m_ui->btnRefresh->setEnabled(any && !m_editing);
    for (QLineEdit* editor : m_editors)
        if (!any)
            editor->setReadOnly(true);
}

bool RecordViewDialog::moveTo(int row)
{
    if (m_row < 0 || row < 0 || row >= m_model.rowCount())
        return false;
    if (m_editing && !post())
        return false;
    if (m_row < 0)
        return false; // the post found the row gone
    m_row = row;
    fill();
    emit currentRowChanged(m_row);
    return true;
}

void RecordViewDialog::edit()
{
    if (m_row < 0)
        return;
    setEditing(true);
    for (int column : m_columns) {
        if (!m_editors[column]->isReadOnly()) {
            m_editors[column]->setFocus();
            break;
        }
    }
}

bool RecordViewDialog::post()
{
    if (m_row < 0 || !m_editing)
        return true;
    QMap<int, QString> typed;
    for (auto it = m_editors.constBegin(); it != m_editors.constEnd(); ++it)
        if (!it.value()->isReadOnly())
            typed.insert(it.key(), it.value()->text());
    QString error;
    const auto changes = recordChanges(m_model, m_row, typed, &error);
    if (!changes) {
        m_dialogs.message(this, DialogKind::Warning, error);
        return false;
    }
    if (changes->isEmpty()) {
        fill();
        return true;
    }
    ActionOutcome outcome;
    try {
        outcome = updateJob(m_model, QSqlDatabase::database(m_connectionName, false), m_row, *changes);
    } catch (const DbError& failure) {
        // The typing stays for another try once the cause is mended.
        emit databaseError(failure);
        return false;
    }
    if (outcome == ActionOutcome::RowGone) {
        m_row = -1;
        emit rowGone();
        QDialog::reject();
        return false;
    }
    fill();
    return true;
}

void RecordViewDialog::cancelEdit()
{
    fill();
}

void RecordViewDialog::refreshRow()
{
    if (m_row < 0 || m_editing)
        return;
    const int printId = m_model.printIdAt(m_row);
    try {
        const QList<JobViewRow> rows = readJobViewRows(QSqlDatabase::database(m_connectionName, false), printId);
        if (rows.isEmpty()) {
            m_row = -1;
            emit rowGone();
            QDialog::reject();
            return;
        }
        m_model.replaceRows(printId, rows);
    } catch (const DbError& failure) {
        emit databaseError(failure);
        return;
    }
    fill();
}

void RecordViewDialog::reject()
{
    // Closing keeps what was typed, as leaving the row does.
    if (m_editing && !post() && m_row >= 0)
        return;
    QDialog::reject();
}

} // namespace olm
