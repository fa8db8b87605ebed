#include "locate_dialog.h"

#include "dialogs.h"
#include "grid_language.h"
#include "job_actions.h"
#include "ui_locate_dialog.h"

namespace olm {

LocateDialog::LocateDialog(JobGridModel& model, Dialogs& dialogs, int currentRow, const QString& field, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::LocateDialog>())
    , m_model(model)
    , m_dialogs(dialogs)
    , m_currentRow(currentRow)
{
    m_ui->setupUi(this);
    const GridLanguageTexts& t = connectedGridTexts();
    setWindowTitle(t.locateCaption);
    m_ui->lbValor->setText(t.locateValue);
    m_ui->lbCampo->setText(t.locateField);
    m_ui->gbTipo->setTitle(t.locateMatch);
    m_ui->rbExata->setText(t.locateExact);
    m_ui->rbInicio->setText(t.locateBeginning);
    m_ui->rbQualquer->setText(t.locateAnywhere);
    m_ui->chkMaiusculas->setText(t.caseSensitive);
    m_ui->btnPrimeiro->setText(t.locateFirst);
    m_ui->btnProximo->setText(t.locateNext);
    m_ui->btnFechar->setText(t.close);
    for (int c = 0; c < model.columnCount(); ++c)
        m_ui->cbCampos->addItem(model.column(c).name, c);
    const int chosen = m_ui->cbCampos->findText(field);
    m_ui->cbCampos->setCurrentIndex(chosen >= 0 ? chosen : 0);
    connect(m_ui->btnPrimeiro, &QPushButton::clicked, this, &LocateDialog::findFirst);
    connect(m_ui->btnProximo, &QPushButton::clicked, this, &LocateDialog::findNext);
    connect(m_ui->btnFechar, &QPushButton::clicked, this, &QDialog::reject);
    m_ui->edtValor->setFocus();
}

LocateDialog::~LocateDialog() = default;

void LocateDialog::findFirst()
{
    findFrom(0);
}

void LocateDialog::findNext()
{
    findFrom(m_currentRow + 1);
}

void LocateDialog::findFrom(int row)
{
    const MatchType match = m_ui->rbExata->isChecked() ? MatchType::Exact
        : m_ui->rbQualquer->isChecked()                ? MatchType::Anywhere
                                                       : MatchType::Beginning;
    const int found = locateRow(m_model, m_ui->cbCampos->currentData().toInt(), m_ui->edtValor->text(), match,
        m_ui->chkMaiusculas->isChecked(), row);
    if (found < 0) {
        m_dialogs.message(this, DialogKind::Information, connectedGridTexts().locateNoMatch);
        return;
    }
    m_currentRow = found;
    emit rowFound(found);
}

} // namespace olm
