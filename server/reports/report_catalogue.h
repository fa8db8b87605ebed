#pragma once

// The eight management reports: the main window's menu item, the report's name in the
// project file, the catalogue query that feeds it and the data connection its layout reads.
// Running one loads the project file anew, puts the first page's fixed texts into the
// current language and lays it out over the period's rows.

#include "report_document.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace olm {

struct ReportEntry {
    QString menuItem; // "ImpressoporUsurios1"
    QString report; // "Relat_ImpressaoUsuario"
    QString query; // "SQL_ImpUsuario"
    QString connection; // "RVImpUsuario"
};

const QList<ReportEntry>& reportCatalogue();
// By report name; nullptr outside the catalogue.
const ReportEntry* findReport(const QString& reportName);

// report/OlmPrintServer_report.rav below the application folder.
QString reportProjectPath(const QString& appFolder);

// The fixed texts of "<report>.Page1" from Report_<lang>.lpu of the current language: each
// text component whose name has neither "DataText" nor "CalcText" in it takes the file's
// value when there is one, and keeps the layout's text otherwise. Other pages keep theirs.
void translateReport(ReportDef& report);

struct ReportPeriod {
    QDate from;
    QDate to;
};

// Loads the project, selects the report, translates it, runs the catalogue's query of that
// report (whatever data connection the layout names) for the period on db
// and returns the document, laid out as pages are asked for. The report parameters DataI and
// DataF are the period's days as "dd/MM/yyyy", PrintDate the moment of the run. Throws
// ReportError (project file, report, data connection, field) or DbError (the query).
std::unique_ptr<ReportDocument> openReport(const QSqlDatabase& db, const QString& projectFile,
    const QString& reportName, const ReportPeriod& period, const QString& language);

} // namespace olm
