#include "report_catalogue.h"

#include "text_lookup.h"

#include <QDateTime>
#include <QDir>

namespace olm {

namespace {

// Reads the period's rows of one query; the document asks for a fresh reader for every page
// definition of the report.
class DatabaseRows : public ReportRows {
public:
    DatabaseRows(const QSqlDatabase& db, const QString& query, const ReportPeriod& period)
        : m_reader(db, query, period.from, period.to)
    {
    }
    const QList<ReportField>& fields() const override { return m_reader.fields(); }
    bool next() override { return m_reader.next(); }
    QVariant value(int field) const override { return m_reader.value(field); }

private:
    ReportRowReader m_reader;
};

} // namespace

const QList<ReportEntry>& reportCatalogue()
{
    static const QList<ReportEntry> catalogue {
        { QStringLiteral("ImpressoporUsurios1"), QStringLiteral("Relat_ImpressaoUsuario"),
            QStringLiteral("SQL_ImpUsuario"), QStringLiteral("RVImpUsuario") },
        { QStringLiteral("ImpressoporUsurioResumo1"), QStringLiteral("Relat_UsuarioR"),
            QStringLiteral("SQL_ImpUsuarioR"), QStringLiteral("RVImpUsuarioR") },
        { QStringLiteral("ImpressoporSetor1"), QStringLiteral("Relat_ImpressaoSetor"), QStringLiteral("SQL_ImpSetor"),
            QStringLiteral("RVImpSetor") },
        { QStringLiteral("ImpressoporSetorResumo1"), QStringLiteral("Relat_SetorR"), QStringLiteral("SQL_ImpSetorR"),
            QStringLiteral("RVImpSetorR") },
        { QStringLiteral("ImpressoporProjetos1"), QStringLiteral("Relat_Projeto"), QStringLiteral("SQL_ImpProjeto"),
            QStringLiteral("RVImpProjeto") },
        { QStringLiteral("ImpressoporProjetosResumo1"), QStringLiteral("Relat_ProjetoR"),
            QStringLiteral("SQL_ImpProjetoR"), QStringLiteral("RVImpProjetoR") },
        { QStringLiteral("SintticoporImpressoraUsurios1"), QStringLiteral("Relat_Impressora"),
            QStringLiteral("SQL_ImpPrint"), QStringLiteral("RVImpPrint") },
        { QStringLiteral("SintticoporImpressoras1"), QStringLiteral("Relat_Impressora2"),
            QStringLiteral("SQL_ImpPrint2"), QStringLiteral("RVImpPrint2") },
    };
    return catalogue;
}

const ReportEntry* findReport(const QString& reportName)
{
    for (const ReportEntry& entry : reportCatalogue())
        if (entry.report == reportName)
            return &entry;
    return nullptr;
}

QString reportProjectPath(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("report/OlmPrintServer_report.rav"));
}

void translateReport(ReportDef& report)
{
    ReportPage* page = report.findPage(report.name + QStringLiteral(".Page1"));
    if (!page)
        return;
    for (ReportBand* band : page->bands()) {
        for (ReportComponent& c : band->components) {
            if (c.kind != ReportComponent::Kind::Text)
                continue;
            if (c.name.contains(QLatin1String("DataText")) || c.name.contains(QLatin1String("CalcText")))
                continue;
            const QString text = ReadReportText(report.name, c.name);
            if (!text.isEmpty())
                c.text = text;
        }
    }
}

std::unique_ptr<ReportDocument> openReport(const QSqlDatabase& db, const QString& projectFile,
    const QString& reportName, const ReportPeriod& period, const QString& language)
{
    ReportProject project = loadReportProject(projectFile);
    ReportDef report = project.select(reportName);
    // The rows come from the query the catalogue gives this report; the layout's own data
    // connection name does not choose them, so an edited project cannot feed one report with
    // another's rows.
    const ReportEntry* entry = findReport(reportName);
    if (!entry)
        throw ReportError(projectFile + u':' + QString::number(report.line)
            + QStringLiteral(": relatório %1 fora do catálogo").arg(report.name));
    translateReport(report);

    QHash<QString, QString> params;
    params.insert(QStringLiteral("DataI"), period.from.toString(QStringLiteral("dd/MM/yyyy")));
    params.insert(QStringLiteral("DataF"), period.to.toString(QStringLiteral("dd/MM/yyyy")));
    params.insert(
        QStringLiteral("PrintDate"), QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));

    // The first reader runs the query now, so that a database error surfaces from this call
    // rather than from the first page's painting.
    const QString query = entry->query;
    auto first = std::make_shared<std::unique_ptr<ReportRows>>(std::make_unique<DatabaseRows>(db, query, period));
    ReportRowsFactory factory = [db, query, period, first]() -> std::unique_ptr<ReportRows> {
        if (*first)
            return std::move(*first);
        return std::make_unique<DatabaseRows>(db, query, period);
    };
    auto document = std::make_unique<ReportDocument>(report, projectFile, factory, params, language);
    // The layout's fields are checked against the rows before any page is shown.
    document->ensurePage(0);
    return document;
}

} // namespace olm
