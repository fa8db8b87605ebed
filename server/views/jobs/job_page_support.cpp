#include "job_page_support.h"

#include "grid_texts.h"
#include "text_lookup.h"

#include <QTableView>

namespace olm {

JobGridBinding::JobGridBinding(JobGrid grid, QTableView* view, const QString& connectionName, const QString& iniFile)
    : m_connectionName(connectionName)
    , m_iniFile(iniFile.isEmpty() ? gridLayoutFile() : iniFile)
    , m_view(view)
    , m_model(new JobGridModel(grid, connectionName, view))
{
    setupJobGrid(view, m_model);
    m_keeper = new CurrentRowKeeper(view, m_model);
    restoreLayout(view, m_model, m_iniFile);
    auto idle = [this] { m_view->viewport()->unsetCursor(); };
    connect(m_model, &JobGridModel::loadFinished, this, idle);
    connect(m_model, &JobGridModel::loadFailed, this, [this, idle](const QString& text, const QSqlError& error) {
        idle();
        emit databaseError(DbError(text, error));
    });
}

void JobGridBinding::load(const QVariantList& params)
{
    m_view->viewport()->setCursor(Qt::BusyCursor);
    m_model->load(params);
}

void JobGridBinding::saveLayout()
{
    olm::saveLayout(m_view, m_model, m_iniFile);
}

QString rowGoneText()
{
    const QString text = ReadDialogText(QStringLiteral("Consulta"), QStringLiteral("sMsgRegistroRemovido"));
    return text.isEmpty() ? gridtexts::rowGoneFallback() : text;
}

} // namespace olm
