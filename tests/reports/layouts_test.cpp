// The eight shipped layouts run on both engines, written to PDF and read back with
// pdftotext: titles, period, groups and their subtotals, and grand totals that equal the
// job-level costs and pages - unregistered users, missing prices and unknown papers included.

#include "query_model.h"
#include "report_catalogue.h"
#include "report_fixture.h"
#include "report_output.h"
#include "report_project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string_view>
#include <tuple>

namespace {

using olm::test::Engine;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

struct Line {
    QStringList parts; // one line of the PDF's text holds all of them
};

struct LayoutCase {
    const char* report;
    const char* title;
    bool priced; // pages and cost, or pages only
    QList<Line> lines;
};

const QList<LayoutCase>& layoutCases()
{
    static const QList<LayoutCase> cases {
        { "Relat_ImpressaoUsuario", "Impressão por Usuários", true,
            {
                { { s("Usuário:"), s("ana") } },
                { { s("Usuário:"), s("zeca") } },
                { { s("05/03/2024"), s("09:15:30"), s("doc-ana-4.pdf"), s(olm::test::kLongPaperName), s("4"),
                    s("0,00") } },
                { { s("07/03/2024"), s("laser"), s("A4"), s("3"), s("3.703,70") } },
                { { s("Subtotal do usuário"), s("10"), s("3.704,45") } },
                { { s("Subtotal do usuário"), s("7"), s("0,40") } },
            } },
        { "Relat_UsuarioR", "Impressão por Usuário - Resumo", true,
            {
                { { s("Usuário:"), s("bia") } },
                { { s("S"), s("7"), s("0,75") } },
                { { s("Subtotal do usuário"), s("10"), s("3.704,45") } },
            } },
        { "Relat_ImpressaoSetor", "Impressão por Setores", true,
            {
                { { s("Setor:"), s("FIN") } },
                { { s("Setor:"), s("ADM") } },
                { { s("Subtotal do setor"), s("10"), s("3.704,45") } },
                { { s("Subtotal do setor"), s("7"), s("0,40") } },
                // zeca, who has no user row, under an empty sector
                { { s("Subtotal do setor"), s("7"), s("0,00") } },
            } },
        { "Relat_SetorR", "Impressão por Setor - Resumo", true,
            {
                { { s("Setor:"), s("FIN") } },
                { { s("Subtotal do setor"), s("10"), s("3.704,45") } },
            } },
        { "Relat_Projeto", "Impressão por Projetos", true,
            {
                { { s("Projeto:"), s("P-02"), s("Obra Centro") } },
                { { s("Projeto:"), s("0001"), s("Padrão") } },
                { { s("Subtotal do projeto"), s("10"), s("3.704,45") } },
                { { s("Subtotal do usuário"), s("7"), s("0,40") } },
            } },
        { "Relat_ProjetoR", "Impressão por Projetos - Resumo", true,
            {
                { { s("Projeto:"), s("P-02"), s("Obra Centro") } },
                { { s("Usuário:"), s("Ana Lima") } },
                { { s("ana"), s(olm::test::kLongPaperName), s("4"), s("0,00") } },
                { { s("zeca"), s("A4"), s("7"), s("0,00") } },
                { { s("Subtotal do projeto"), s("10"), s("3.704,45") } },
            } },
        { "Relat_Impressora", "Sintético por Usuários / Impressoras", false,
            {
                { { s("Usuário:"), s("zeca") } },
                { { s("laser"), s("3") } },
                { { s("Subtotal do usuário"), s("10") } },
            } },
        { "Relat_Impressora2", "Sintético por Impressoras", false,
            {
                { { s("hp"), s("14") } },
                { { s("laser"), s("3") } },
                { { s("noprice"), s("7") } },
            } },
    };
    return cases;
}

class Layouts : public ::testing::TestWithParam<std::tuple<Engine, int>> {
protected:
    static void SetUpTestSuite() { }

    QString render(olm::test::ReportDatabase& data, const QString& report, const olm::ReportPeriod& period,
        const QString& language = QStringLiteral("pt_BR"))
    {
        m_folder.setLanguage(language);
        const QString name = language == u"pt_BR" ? report : report + u'_' + language;
        const QString pdf = m_out.filePath(name + QStringLiteral(".pdf"));
        auto document = olm::openReport(data.db(), m_folder.projectFile(), report, period, language);
        olm::writeReportPdf(*document, pdf);
        m_pages = olm::test::pdfPages(pdf);
        // Kept for a person to look at, beside the windows' screenshots.
        const QString keep = qEnvironmentVariable("OLM_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            QDir().mkpath(keep);
            QFile::remove(keep + u'/' + name + QStringLiteral(".pdf"));
            QFile::copy(pdf, keep + u'/' + name + QStringLiteral(".pdf"));
        }
        return olm::test::pdfText(pdf);
    }

    olm::test::ReportFolder m_folder;
    QTemporaryDir m_out;
    int m_pages = 0;
};

TEST_P(Layouts, ShowTheGroupsAndTotalsOfThePeriod)
{
    const auto [engine, index] = GetParam();
    const LayoutCase& c = layoutCases()[index];
    olm::test::ReportDatabase data(engine);

    // The totals to expect come from the jobs themselves: their pages and job-level costs.
    olm::QueryModel jobs;
    jobs.run(data.db(), QStringLiteral("SQL_ImpUsuario"), { olm::test::kFrom, olm::test::kTo });
    int pages = 0;
    double cost = 0;
    for (int row = 0; row < jobs.rowCount(); ++row) {
        pages += jobs.value(row, QStringLiteral("Print_Pages")).toInt();
        cost += jobs.value(row, olm::kCalcCusto).toDouble();
    }
    ASSERT_EQ(pages, 24);
    ASSERT_NEAR(cost, 3704.8534, 1e-6);

    const QString text = render(data, QString::fromLatin1(c.report), { olm::test::kFrom, olm::test::kTo });
    EXPECT_EQ(m_pages, 1);
    EXPECT_TRUE(text.contains(s(c.title))) << text.toStdString();
    EXPECT_FALSE(olm::test::linesWith(text, { s("Período:"), s("05/03/2024"), s("07/03/2024") }).isEmpty());
    EXPECT_FALSE(olm::test::linesWith(text, { s("Impresso em:"), s("Página"), s("1") }).isEmpty());
    for (const Line& line : c.lines)
        EXPECT_FALSE(olm::test::linesWith(text, line.parts).isEmpty())
            << "no line with " << line.parts.join(u'|').toStdString() << " in\n"
            << text.toStdString();
    // The paper's name is cut to 30 characters, and those fit their column whole.
    EXPECT_FALSE(text.contains(s("bandeja")));
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "a text cut short in\n" << text.toStdString();

    // Grand totals: the same pages and cost whichever way the report groups the jobs.
    EXPECT_FALSE(olm::test::linesWith(text, { s("Total geral"), s("Páginas"), QString::number(pages) }).isEmpty())
        << text.toStdString();
    if (c.priced) {
        EXPECT_FALSE(olm::test::linesWith(text, { s("Custo total"), s("3.704,85") }).isEmpty()) << text.toStdString();
    } else {
        EXPECT_FALSE(text.contains(s("Custo")));
    }
}

// In another language the texts are translated whole - no column is too narrow for its
// word - and the totals take that language's separators.
TEST_P(Layouts, TranslatedTextsFitTheirColumns)
{
    const auto [engine, index] = GetParam();
    const LayoutCase& c = layoutCases()[index];
    olm::test::ReportDatabase data(engine);
    for (const char* language : { "en", "es" }) {
        const QString text
            = render(data, QString::fromLatin1(c.report), { olm::test::kFrom, olm::test::kTo }, s(language));
        EXPECT_FALSE(text.contains(s(c.title))) << language;
        EXPECT_FALSE(text.contains(QChar(0x2026))) << language << ": a text cut short in\n" << text.toStdString();
        if (c.priced) {
            const char* total = language == std::string_view("en") ? "3,704.85" : "3.704,85";
            EXPECT_TRUE(text.contains(s(total))) << language << "\n" << text.toStdString();
        }
    }
}

TEST_P(Layouts, AnEmptyPeriodGivesOnePageWithZeroTotals)
{
    const auto [engine, index] = GetParam();
    const LayoutCase& c = layoutCases()[index];
    olm::test::ReportDatabase data(engine);
    // The start after the end: no rows, as for a period without jobs.
    const QString text = render(data, QString::fromLatin1(c.report), { olm::test::kTo, olm::test::kFrom });
    EXPECT_EQ(m_pages, 1);
    EXPECT_TRUE(text.contains(s(c.title)));
    EXPECT_FALSE(olm::test::linesWith(text, { s("Total geral"), s("0") }).isEmpty()) << text.toStdString();
    EXPECT_FALSE(text.contains(s("Subtotal")));
    if (c.priced) {
        EXPECT_FALSE(olm::test::linesWith(text, { s("Custo total"), s("0,00") }).isEmpty()) << text.toStdString();
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Engine, int>>& info)
{
    return olm::test::engineName(std::get<0>(info.param)) + "_" + layoutCases()[std::get<1>(info.param)].report;
}

INSTANTIATE_TEST_SUITE_P(BothEngines, Layouts,
    ::testing::Combine(::testing::Values(Engine::SQLite, Engine::PostgreSQL), ::testing::Range(0, 8)), caseName);

// The components of one band never cover each other, and all stay inside the page's margins:
// a column moved in the project file must not land on its neighbour.
TEST(ShippedLayouts, NoComponentsOverlapInABand)
{
    const olm::ReportProject project
        = olm::loadReportProject(s(OLM_SOURCE_DIR "/data/report/OlmPrintServer_report.rav"));
    ASSERT_EQ(project.reports.size(), 8);
    for (const olm::ReportDef& report : project.reports) {
        for (const olm::ReportPage& page : report.pages) {
            const double width = page.sizeMm().width() - page.margins.left() - page.margins.right();
            for (const olm::ReportBand* band : page.bands()) {
                const auto& items = band->components;
                for (qsizetype i = 0; i < items.size(); ++i) {
                    const QRectF a = items[i].rect;
                    EXPECT_LE(a.right(), width + 1e-6)
                        << page.name.toStdString() << ": " << items[i].name.toStdString() << " leaves the page";
                    for (qsizetype j = i + 1; j < items.size(); ++j) {
                        const QRectF b = items[j].rect;
                        // Rules have no height: they meet a text when they cross its lines.
                        const bool sameLines = (a.top() < b.bottom() && b.top() < a.bottom())
                            || (a.height() == 0 && a.top() > b.top() && a.top() < b.bottom())
                            || (b.height() == 0 && b.top() > a.top() && b.top() < a.bottom());
                        const bool sideBySide = a.right() <= b.left() || b.right() <= a.left();
                        EXPECT_FALSE(sameLines && !sideBySide)
                            << page.name.toStdString() << ": " << items[i].name.toStdString() << " and "
                            << items[j].name.toStdString() << " overlap (line " << items[i].line << ")";
                    }
                }
            }
        }
    }
}

// The detailed and the summary report of each pair count the same pages and cost: every job
// is in both, a user without a row included.
TEST(ReportPairs, DetailAndSummaryAgree)
{
    for (Engine engine : { Engine::SQLite, Engine::PostgreSQL }) {
        olm::test::ReportDatabase data(engine);
        olm::test::ReportFolder folder;
        QTemporaryDir out;
        const std::pair<const char*, const char*> pairs[] = {
            { "Relat_ImpressaoUsuario", "Relat_UsuarioR" },
            { "Relat_ImpressaoSetor", "Relat_SetorR" },
            { "Relat_Projeto", "Relat_ProjetoR" },
            { "Relat_Impressora", "Relat_Impressora2" },
        };
        for (const auto& [detail, summary] : pairs) {
            QStringList totals;
            for (const char* report : { detail, summary }) {
                const QString pdf = out.filePath(QString::fromLatin1(report) + QStringLiteral(".pdf"));
                auto document = olm::openReport(data.db(), folder.projectFile(), QString::fromLatin1(report),
                    { olm::test::kFrom, olm::test::kTo }, QStringLiteral("pt_BR"));
                olm::writeReportPdf(*document, pdf);
                const QString text = olm::test::pdfText(pdf);
                const QStringList lines = olm::test::linesWith(text, { s("Total geral") })
                    + olm::test::linesWith(text, { s("Custo total") });
                totals << lines.join(u'\n').simplified();
            }
            EXPECT_FALSE(totals[0].isEmpty());
            EXPECT_EQ(totals[0], totals[1]) << olm::test::engineName(engine) << ": " << detail << " vs " << summary;
        }
    }
}

} // namespace

// The PDF may be written by root into the group's report/ folder: a symbolic link that a
// member put under its name is replaced by the PDF, its target (a root-only file) untouched,
// and a project file that is a link is not read.
TEST(ReportFiles, AreNeverWrittenOrReadThroughALink)
{
    olm::test::ReportDatabase data(Engine::SQLite);
    olm::test::ReportFolder folder;
    QTemporaryDir out, elsewhere;
    const QString target = elsewhere.filePath(s("segredo"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("root only\n");
    }
    const QString pdf = out.filePath(s("Relat_UsuarioR.pdf"));
    ASSERT_TRUE(QFile::link(target, pdf));
    auto document = olm::openReport(
        data.db(), folder.projectFile(), s("Relat_UsuarioR"), { olm::test::kFrom, olm::test::kTo }, s("pt_BR"));
    olm::writeReportPdf(*document, pdf);
    EXPECT_FALSE(QFileInfo(pdf).isSymLink());
    EXPECT_GE(olm::test::pdfPages(pdf), 1);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("root only\n"));

    const QString project = out.filePath(s("OlmPrintServer_report.rav"));
    ASSERT_TRUE(QFile::link(folder.projectFile(), project));
    try {
        olm::loadReportProject(project);
        ADD_FAILURE() << "a project read through a link";
    } catch (const olm::ReportError& e) {
        EXPECT_TRUE(e.text().contains(project)) << e.text().toStdString();
    }
}

// A report's rows come from the query the catalogue gives it, whatever data connection its
// layout names: another report's connection, or one nobody publishes.
TEST(ReportRows, ComeFromTheCatalogueQueryOfTheChosenReport)
{
    struct Case {
        const char* report;
        const char* from; // the connection the shipped layout names
        const char* to; // what the edited layout names instead
        Line expected;
    };
    const Case cases[] = {
        // Per user and printer, "hp" would come once per user with fewer pages.
        { "Relat_Impressora2", "data=\"RVImpPrint2\"", "data=\"RVImpPrint\"", { { s("hp"), s("14") } } },
        { "Relat_ImpressaoUsuario", "data=\"RVImpUsuario\"", "data=\"RVImpPrint2\"",
            { { s("07/03/2024"), s("laser"), s("A4"), s("3"), s("3.703,70") } } },
        { "Relat_UsuarioR", "data=\"RVImpUsuarioR\"", "data=\"RVNenhuma\"", { { s("S"), s("7"), s("0,75") } } },
    };
    olm::test::ReportDatabase data(Engine::SQLite);
    QFile shipped(s(OLM_SOURCE_DIR "/data/report/OlmPrintServer_report.rav"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray project = shipped.readAll();
    QTemporaryDir out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        olm::test::ReportFolder folder;
        QByteArray edited = project;
        const QByteArray from = QByteArray("<report name=\"") + c.report + "\" " + c.from;
        ASSERT_TRUE(edited.contains(from));
        edited.replace(from, QByteArray("<report name=\"") + c.report + "\" " + c.to);
        folder.writeFile(s("report/OlmPrintServer_report.rav"), edited);
        const QString pdf = out.filePath(s(c.report) + s(".pdf"));
        auto document = olm::openReport(
            data.db(), folder.projectFile(), s(c.report), { olm::test::kFrom, olm::test::kTo }, s("pt_BR"));
        olm::writeReportPdf(*document, pdf);
        const QString text = olm::test::pdfText(pdf);
        EXPECT_FALSE(olm::test::linesWith(text, c.expected.parts).isEmpty()) << text.toStdString();
    }
}
