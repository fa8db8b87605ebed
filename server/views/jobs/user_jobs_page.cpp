#include "user_jobs_page.h"

#include "grid_icons.h"
#include "job_page_support.h"
#include "ui_user_jobs_page.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>

namespace olm {

void UserJobsPage::setExportFolder(const QString& appFolder, DocumentOpener opener)
{
    m_grid->setExport(m_ui->SpeedButton4, appFolder, QStringLiteral("OlmPrintServer_Report.xls"), m_dialogs,
        std::move(opener), QStringLiteral("ExportarCSV1"), QStringLiteral("ExportarXLSX1"));
}

QString UserJobsPage::exportPath(SheetFormat format) const
{
    return m_grid->exportPath(format);
}

void UserJobsPage::exportAs(SheetFormat format)
{
    m_grid->exportRows(format);
}

UserJobsPage::UserJobsPage(const QString& connectionName, Dialogs& dialogs, QWidget* parent, const QString& layoutFile)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::UserJobsPage>())
    , m_dialogs(dialogs)
{
    m_ui->setupUi(this);
    m_ui->btnRImpressao->setIcon(icons::icon(icons::Glyph::Refresh));
    m_ui->SpeedButton4->setIcon(icons::icon(icons::Glyph::Export));
    const QDate today = QDate::currentDate();
    m_ui->wwDataUi->setDate(today);
    m_ui->wwDataUf->setDate(today);

    // The list is a one-column grid titled like the combo's hint ("Usuário" in the
    // language in use), 40 characters wide.
    auto* users = new QStandardItemModel(0, 1, this);
    m_ui->DBLCUsuario->setModel(users);
    auto* list = new QTableView(m_ui->DBLCUsuario);
    list->verticalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setShowGrid(false);
    m_ui->DBLCUsuario->setView(list);
    list->installEventFilter(this);
    // The list drops down while typing, matching the beginning of a name in any case.
    QCompleter* completer = m_ui->DBLCUsuario->completer();
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchStartsWith);
    m_ui->DBLCUsuario->lineEdit()->setClearButtonEnabled(true);
    m_ui->DBLCUsuario->view()->setMinimumWidth(QFontMetrics(font()).averageCharWidth() * 40);
    m_ui->DBLCUsuario->lineEdit()->installEventFilter(this);
    m_ui->DBLCUsuario->setEditText(QString());

    m_grid = std::make_unique<JobGridBinding>(JobGrid::Impressao, m_ui->wwDBGrid1, connectionName, layoutFile);
    connect(m_grid.get(), &JobGridBinding::databaseError, this, &UserJobsPage::databaseError);
    connect(m_ui->btnRImpressao, &QToolButton::clicked, this, &UserJobsPage::btnRImpressaoClick);
}

UserJobsPage::~UserJobsPage()
{
    m_grid->saveLayout();
}

JobGridModel* UserJobsPage::model()
{
    return m_grid->model();
}

void UserJobsPage::setUsers(const QStringList& users)
{
    const QString typed = m_ui->DBLCUsuario->currentText();
    const QSignalBlocker blocker(m_ui->DBLCUsuario);
    m_ui->DBLCUsuario->clear();
    m_ui->DBLCUsuario->addItems(users);
    m_ui->DBLCUsuario->setEditText(typed);
}

void UserJobsPage::btnRImpressaoClick()
{
    const QString user = m_ui->DBLCUsuario->currentText().trimmed();
    if (user.isEmpty())
        return;
    m_grid->load({ user, m_ui->wwDataUi->date(), m_ui->wwDataUf->date() });
}

bool UserJobsPage::eventFilter(QObject* watched, QEvent* event)
{
    // The column's title follows the hint, which the form's language file sets.
    if (watched == m_ui->DBLCUsuario->view() && event->type() == QEvent::Show) {
        if (auto* users = qobject_cast<QStandardItemModel*>(m_ui->DBLCUsuario->model()))
            users->setHorizontalHeaderLabels({ m_ui->DBLCUsuario->toolTip() });
    }
    // Escape empties the combo.
    if (watched == m_ui->DBLCUsuario->lineEdit() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_ui->DBLCUsuario->setEditText(QString());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace olm
