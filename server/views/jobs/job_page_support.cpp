#include "job_page_support.h"

#include "dialogs.h"
#include "export_file.h"
#include "grid_texts.h"
#include "job_grid_sheet.h"
#include "text_lookup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableView>
#include <QToolButton>
#include <utility>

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
        m_pendingExport.reset(); // the error dialog says why there is nothing to export
        emit databaseError(DbError(text, error));
    });
    connect(m_model, &JobGridModel::loadFinished, this, [this] {
        if (const auto format = std::exchange(m_pendingExport, std::nullopt))
            exportRows(*format);
    });
}

void JobGridBinding::setExport(QToolButton* button, const QString& appFolder, const QString& xlsName, Dialogs& dialogs,
    DocumentOpener opener, const QString& csvAction, const QString& xlsxAction)
{
    m_appFolder = appFolder;
    m_xlsName = xlsName;
    m_dialogs = &dialogs;
    m_opener = opener ? std::move(opener) : desktopOpener();
    if (!button->menu()) {
        auto* menu = new QMenu(button);
        QAction* csv = menu->addAction(QStringLiteral("Exportar CSV (separado por ;)"));
        csv->setObjectName(csvAction);
        QAction* xlsx = menu->addAction(QStringLiteral("Exportar planilha XLSX"));
        xlsx->setObjectName(xlsxAction);
        connect(csv, &QAction::triggered, this, [this] { exportRows(SheetFormat::Csv); });
        connect(xlsx, &QAction::triggered, this, [this] { exportRows(SheetFormat::Xlsx); });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::MenuButtonPopup);
        connect(button, &QToolButton::clicked, this, [this] { exportRows(SheetFormat::Sylk); });
    }
    button->setEnabled(true);
}

QString JobGridBinding::exportPath(SheetFormat format) const
{
    return sheetPath(userFilesFolder(m_appFolder) + m_xlsName, format);
}

void JobGridBinding::exportRows(SheetFormat format)
{
    if (!m_dialogs)
        return;
    if (m_model->isLoading()) {
        m_pendingExport = format;
        return;
    }
    const QString path = exportPath(format);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const JobGridSheet sheet(*m_model, shownColumnsInOrder(m_view, m_model));
        writeSheet(sheet, format, path);
    } catch (const ExportError& error) {
        QApplication::restoreOverrideCursor();
        m_dialogs->message(m_view, DialogKind::Error, fileNotWrittenText(path, error.reason()));
        return;
    }
    m_opener(path);
    QApplication::restoreOverrideCursor();
    // The folder depends on the account's rights, so the user is told where to find it.
    m_dialogs->message(m_view, DialogKind::Information, fileWrittenText(path));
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
