#include "period_jobs_page.h"

#include "dialogs.h"
#include "filter_dialog.h"
#include "grid_icons.h"
#include "job_actions.h"
#include "job_page_support.h"
#include "locate_dialog.h"
#include "record_view_dialog.h"
#include "text_lookup.h"
#include "ui_period_jobs_page.h"

#include <QHeaderView>

namespace olm {

void PeriodJobsPage::setExportFolder(const QString& appFolder, DocumentOpener opener)
{
    // Not the user view's name in another case: both files go to one folder, and a file
    // system that ignores case would take the two for one.
    m_grid->setExport(m_ui->SpeedButton6, appFolder, QStringLiteral("OlmPrintServer_Periodo.xls"), m_dialogs,
        std::move(opener), QStringLiteral("ExportarCSV2"), QStringLiteral("ExportarXLSX2"));
}

QString PeriodJobsPage::exportPath(SheetFormat format) const
{
    return m_grid->exportPath(format);
}

void PeriodJobsPage::exportAs(SheetFormat format)
{
    m_grid->exportRows(format);
}

PeriodJobsPage::PeriodJobsPage(
    const QString& connectionName, Dialogs& dialogs, QWidget* parent, const QString& layoutFile)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::PeriodJobsPage>())
    , m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    const struct {
        QToolButton* button;
        icons::Glyph glyph;
    } pictures[] = {
        { m_ui->btnRData, icons::Glyph::Refresh },
        { m_ui->SpeedButton6, icons::Glyph::Export },
        { m_ui->SpeedButton3, icons::Glyph::Delete },
        { m_ui->SpeedButton7, icons::Glyph::RecordView },
        { m_ui->SpeedButton8, icons::Glyph::Locate },
        { m_ui->SpeedButton9, icons::Glyph::Filter },
    };
    for (const auto& picture : pictures)
        picture.button->setIcon(icons::icon(picture.glyph));
    const QDate today = QDate::currentDate();
    m_ui->wwdatai->setDate(today);
    m_ui->wwdataf->setDate(today);

    m_grid = std::make_unique<JobGridBinding>(JobGrid::Data, m_ui->wwDBGrid2, connectionName, layoutFile);
    connect(m_grid.get(), &JobGridBinding::databaseError, this, &PeriodJobsPage::databaseError);
    connect(m_ui->btnRData, &QToolButton::clicked, this, &PeriodJobsPage::btnRDataClick);
    connect(m_ui->SpeedButton3, &QToolButton::clicked, this, &PeriodJobsPage::SpeedButton3Click);
    connect(m_ui->SpeedButton7, &QToolButton::clicked, this, &PeriodJobsPage::SpeedButton7Click);
    connect(m_ui->SpeedButton8, &QToolButton::clicked, this, &PeriodJobsPage::SpeedButton8Click);
    connect(m_ui->SpeedButton9, &QToolButton::clicked, this, &PeriodJobsPage::SpeedButton9Click);
}

PeriodJobsPage::~PeriodJobsPage()
{
    m_grid->saveLayout();
}

JobGridModel* PeriodJobsPage::model()
{
    return m_grid->model();
}

int PeriodJobsPage::currentRow() const
{
    return m_grid->currentRow();
}

void PeriodJobsPage::setCurrentRow(int row)
{
    m_grid->keeper()->setCurrentRow(row);
}

void PeriodJobsPage::btnRDataClick()
{
    // A start after the end simply lists nothing.
    m_grid->load({ m_ui->wwdatai->date(), m_ui->wwdataf->date() });
}

void PeriodJobsPage::rowGone()
{
    m_dialogs.message(this, DialogKind::Warning, rowGoneText());
    btnRDataClick();
}

void PeriodJobsPage::SpeedButton3Click()
{
    const QString question = ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgExcluir"));
    if (m_dialogs.message(
            this, DialogKind::Confirmation, question, { DialogButton::Yes, DialogButton::No }, DialogButton::Yes)
        != DialogButton::Yes)
        return;
    try {
        switch (deleteJob(*m_grid->model(), m_grid->database(), m_grid->currentRow())) {
        case ActionOutcome::RowGone:
            rowGone();
            return;
        case ActionOutcome::Nothing:
        case ActionOutcome::Done:
            btnRDataClick();
            return;
        }
    } catch (const DbError& error) {
        emit databaseError(error);
    }
}

void PeriodJobsPage::SpeedButton7Click()
{
    QTableView* grid = m_ui->wwDBGrid2;
    const int rowHeight = std::max(1, grid->verticalHeader()->defaultSectionSize());
    auto* dialog
        = new RecordViewDialog(*m_grid->model(), m_grid->connectionName(), m_dialogs, std::max(0, m_grid->currentRow()),
            shownColumnsInOrder(grid, m_grid->model()), std::max(1, grid->viewport()->height() / rowHeight), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &RecordViewDialog::currentRowChanged, this, &PeriodJobsPage::setCurrentRow);
    connect(dialog, &RecordViewDialog::rowGone, this, &PeriodJobsPage::rowGone);
    connect(dialog, &RecordViewDialog::databaseError, this, &PeriodJobsPage::databaseError);
    dialog->open();
}

void PeriodJobsPage::SpeedButton8Click()
{
    const QModelIndex current = m_ui->wwDBGrid2->currentIndex();
    const QString field = current.isValid() ? m_grid->model()->column(current.column()).name : QString();
    auto* dialog = new LocateDialog(*m_grid->model(), m_dialogs, m_grid->currentRow(), field, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &LocateDialog::rowFound, this, &PeriodJobsPage::setCurrentRow);
    dialog->open();
}

void PeriodJobsPage::SpeedButton9Click()
{
    auto* dialog = new FilterDialog(*m_grid->model(), m_dialogs, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace olm
