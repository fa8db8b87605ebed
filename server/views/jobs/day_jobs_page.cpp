#include "day_jobs_page.h"

#include "dialogs.h"
#include "grid_icons.h"
#include "job_actions.h"
#include "job_page_support.h"
#include "ui_day_jobs_page.h"

#include <utility>

namespace olm {

DayJobsPage::DayJobsPage(const QString& connectionName, Dialogs& dialogs, QWidget* parent, const QString& layoutFile)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::DayJobsPage>())
    , m_dialogs(dialogs)
    , m_today([] { return QDate::currentDate(); })
{
    m_ui->setupUi(this);
    // The indicator turns only while the collector is watched.
    m_ui->ActivityIndicator1->setAnimate(false);
    m_ui->SpeedButton5->setIcon(icons::icon(icons::Glyph::Mark));
    m_ui->btnRControle->setIcon(icons::icon(icons::Glyph::Refresh));
    m_grid = std::make_unique<JobGridBinding>(JobGrid::Controle, m_ui->wwDBGrid3, connectionName, layoutFile);
    connect(m_grid.get(), &JobGridBinding::databaseError, this, &DayJobsPage::databaseError);
    // A reload that replaced a refresh's read still says the count: it is of the newer rows.
    connect(m_grid->model(), &JobGridModel::loadFinished, this, [this] {
        if (std::exchange(m_countWanted, false))
            emit recordCountChanged(m_grid->model()->rowCount());
    });
    connect(m_grid->model(), &JobGridModel::loadFailed, this, [this] {
        if (std::exchange(m_countWanted, false))
            emit recordCountChanged(0);
    });
    connect(m_ui->btnRControle, &QToolButton::clicked, this, &DayJobsPage::btnRControleClick);
    connect(m_ui->SpeedButton5, &QToolButton::clicked, this, &DayJobsPage::SpeedButton5Click);
}

DayJobsPage::~DayJobsPage()
{
    m_grid->saveLayout();
}

JobGridModel* DayJobsPage::model()
{
    return m_grid->model();
}

void DayJobsPage::setMonitoring(bool on)
{
    m_ui->ActivityIndicator1->setAnimate(on);
}

void DayJobsPage::setToday(std::function<QDate()> today)
{
    m_today = std::move(today);
}

void DayJobsPage::setRefreshEnabled(bool on)
{
    m_ui->btnRControle->setEnabled(on);
}

void DayJobsPage::btnRControleClick()
{
    m_countWanted = true;
    reload();
}

void DayJobsPage::reload()
{
    // Today at the moment of the read: after midnight the view moves to the new day.
    m_grid->load({ m_today() });
}

void DayJobsPage::SpeedButton5Click()
{
    try {
        if (markDelivered(*m_grid->model(), m_grid->database(), m_grid->currentRow()) == ActionOutcome::RowGone) {
            m_dialogs.message(this, DialogKind::Warning, rowGoneText());
            btnRControleClick();
        }
    } catch (const DbError& error) {
        emit databaseError(error);
    }
}

} // namespace olm
