#include "filter_dialog.h"

#include "dialogs.h"
#include "grid_language.h"
#include "ui_filter_dialog.h"

namespace olm {

namespace {

QString describe(const FilterCriterion& criterion)
{
    if (!criterion.byRange)
        return criterion.value.trimmed();
    return QStringLiteral("%1 .. %2").arg(criterion.minimum.trimmed(), criterion.maximum.trimmed());
}

} // namespace

FilterDialog::FilterDialog(JobGridModel& model, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::FilterDialog>())
    , m_model(model)
    , m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    const GridLanguageTexts& t = connectedGridTexts();
    setWindowTitle(t.filterCaption);
    m_ui->lbCampos->setText(t.filterFields);
    m_ui->gbTipo->setTitle(t.filterMatch);
    m_ui->rbExata->setText(t.filterExact);
    m_ui->rbInicio->setText(t.filterBeginning);
    m_ui->rbQualquer->setText(t.filterAnywhere);
    m_ui->chkMaiusculas->setText(t.caseSensitive);
    m_ui->gbCriterio->setTitle(t.filterCriterion);
    m_ui->rbPorValor->setText(t.filterByValue);
    m_ui->rbPorFaixa->setText(t.filterByRange);
    m_ui->lbValor->setText(t.filterValue);
    m_ui->lbMinimo->setText(t.filterMinimum);
    m_ui->lbMaximo->setText(t.filterMaximum);
    m_ui->lbAjuda->setText(t.filterHelp);
    m_ui->lbCriterios->setText(t.filterInUse);
    m_ui->btnLimpar->setText(t.filterClearAll);
    applyOkButton(m_ui->btnOK);
    applyCancelButton(m_ui->btnCancelar);
    for (const FilterCriterion& criterion : model.filter().criteria())
        m_criteria.insert(criterion.column, criterion);

    auto edited = [this] {
        if (!m_loading)
            storeField();
    };
    connect(m_ui->edtValor, &QLineEdit::textEdited, this, edited);
    connect(m_ui->edtMinimo, &QLineEdit::textEdited, this, edited);
    connect(m_ui->edtMaximo, &QLineEdit::textEdited, this, edited);
    const QList<QAbstractButton*> options { m_ui->rbExata, m_ui->rbInicio, m_ui->rbQualquer, m_ui->rbPorValor,
        m_ui->rbPorFaixa, m_ui->chkMaiusculas };
    for (QAbstractButton* button : options)
        connect(button, &QAbstractButton::toggled, this, edited);
    connect(m_ui->rbPorFaixa, &QRadioButton::toggled, this, [this](bool range) {
        m_ui->edtValor->setEnabled(!range);
        m_ui->edtMinimo->setEnabled(range);
        m_ui->edtMaximo->setEnabled(range);
    });
    m_ui->edtMinimo->setEnabled(false);
    m_ui->edtMaximo->setEnabled(false);
    connect(m_ui->lstCampos, &QListWidget::currentRowChanged, this, [this](int item) {
        if (item >= 0)
            showField(m_ui->lstCampos->item(item)->data(Qt::UserRole).toInt());
    });
    connect(m_ui->lstCriterios, &QListWidget::currentRowChanged, this, [this](int item) {
        if (item < 0)
            return;
        const int column = m_ui->lstCriterios->item(item)->data(Qt::UserRole).toInt();
        for (int i = 0; i < m_ui->lstCampos->count(); ++i)
            if (m_ui->lstCampos->item(i)->data(Qt::UserRole).toInt() == column)
                m_ui->lstCampos->setCurrentRow(i);
    });
    connect(m_ui->btnLimpar, &QPushButton::clicked, this, &FilterDialog::clearAll);
    connect(m_ui->btnOK, &QPushButton::clicked, this, &FilterDialog::accept);
    connect(m_ui->btnCancelar, &QPushButton::clicked, this, &FilterDialog::reject);

    // The fields in their logical order.
    auto titleOf = [&model](int c) { return model.title(c).isEmpty() ? model.column(c).name : model.title(c); };
    for (int c = 0; c < model.columnCount(); ++c) {
        QString title = titleOf(c);
        // Two fields of one title (the paper's name and its code) are told apart by name.
        for (int other = 0; other < model.columnCount(); ++other)
            if (other != c && titleOf(other) == title)
                title += QStringLiteral(" (%1)").arg(model.column(c).name);
        auto* item = new QListWidgetItem(title, m_ui->lstCampos);
        item->setData(Qt::UserRole, c);
        item->setToolTip(model.column(c).name);
    }
    refreshLists();
    m_ui->lstCampos->setCurrentRow(0);
    m_ui->edtValor->setFocus();
}

FilterDialog::~FilterDialog() = default;

FilterCriterion FilterDialog::editedCriterion() const
{
    FilterCriterion criterion;
    criterion.column = m_shown;
    criterion.byRange = m_ui->rbPorFaixa->isChecked();
    criterion.value = m_ui->edtValor->text();
    criterion.minimum = m_ui->edtMinimo->text();
    criterion.maximum = m_ui->edtMaximo->text();
    criterion.match = m_ui->rbExata->isChecked() ? MatchType::Exact
        : m_ui->rbInicio->isChecked()            ? MatchType::Beginning
                                                 : MatchType::Anywhere;
    criterion.caseSensitive = m_ui->chkMaiusculas->isChecked();
    return criterion;
}

void FilterDialog::storeField()
{
    if (m_shown < 0)
        return;
    const FilterCriterion criterion = editedCriterion();
    if (criterion.isBlank())
        m_criteria.remove(m_shown);
    else
        m_criteria.insert(m_shown, criterion);
    refreshLists();
}

void FilterDialog::showField(int column)
{
    m_shown = column;
    m_loading = true;
    const FilterCriterion criterion = m_criteria.value(column, FilterCriterion {});
    m_ui->edtValor->setText(criterion.value);
    m_ui->edtMinimo->setText(criterion.minimum);
    m_ui->edtMaximo->setText(criterion.maximum);
    (criterion.byRange ? m_ui->rbPorFaixa : m_ui->rbPorValor)->setChecked(true);
    (criterion.match == MatchType::Exact              ? m_ui->rbExata
            : criterion.match == MatchType::Beginning ? m_ui->rbInicio
                                                      : m_ui->rbQualquer)
        ->setChecked(true);
    m_ui->chkMaiusculas->setChecked(criterion.caseSensitive);
    m_loading = false;
}

void FilterDialog::refreshLists()
{
    for (int i = 0; i < m_ui->lstCampos->count(); ++i) {
        QListWidgetItem* item = m_ui->lstCampos->item(i);
        QFont font = item->font();
        font.setBold(m_criteria.contains(item->data(Qt::UserRole).toInt()));
        item->setFont(font);
    }
    const QSignalBlocker blocker(m_ui->lstCriterios);
    m_ui->lstCriterios->clear();
    for (auto it = m_criteria.constBegin(); it != m_criteria.constEnd(); ++it) {
        const QString title
            = m_model.title(it.key()).isEmpty() ? m_model.column(it.key()).name : m_model.title(it.key());
        auto* item = new QListWidgetItem(title + QStringLiteral(": ") + describe(it.value()), m_ui->lstCriterios);
        item->setData(Qt::UserRole, it.key());
    }
}

void FilterDialog::clearAll()
{
    m_criteria.clear();
    if (m_shown >= 0)
        showField(m_shown);
    refreshLists();
}

void FilterDialog::accept()
{
    QString error;
    const auto filter = JobFilter::compile(m_model, m_criteria.values(), &error);
    if (!filter) {
        m_dialogs.message(this, DialogKind::Warning, error);
        return;
    }
    m_model.setFilter(*filter);
    QDialog::accept();
}

} // namespace olm
