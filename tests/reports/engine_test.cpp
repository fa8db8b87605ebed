// The band engine on rows of its own: number patterns, page breaks with page and group sums,
// pages laid out only as far as asked, the checks of a project file, and the translation of
// a report's first page.

#include "report_catalogue.h"
#include "report_document.h"
#include "report_fixture.h"
#include "text_lookup.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

using olm::FieldKind;
using olm::ReportDocument;
using olm::ReportError;

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Rows from a list; counts what the engine has read.
class ListRows : public olm::ReportRows {
public:
    ListRows(QList<olm::ReportField> fields, QList<QVariantList> rows, int* reads)
        : m_fields(std::move(fields))
        , m_rows(std::move(rows))
        , m_reads(reads)
    {
    }
    const QList<olm::ReportField>& fields() const override { return m_fields; }
    bool next() override
    {
        if (m_at + 1 >= m_rows.size())
            return false;
        ++m_at;
        if (m_reads)
            ++*m_reads;
        return true;
    }
    QVariant value(int field) const override { return m_rows[m_at].value(field); }

private:
    QList<olm::ReportField> m_fields;
    QList<QVariantList> m_rows;
    qsizetype m_at = -1;
    int* m_reads;
};

// A small layout: a group per user with a page-footer sum, on a short page so that a few
// dozen rows break it.
const char* const kProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<reports version="1">
  <report name="Relat_Impressora2" data="RVImpPrint2">
    <page name="Relat_Impressora2.Page1" paper="A4" margins="10,10,10,240">
      <title height="8"><text name="Titulo" x="0" y="0" width="100" height="6">Título</text></title>
      <pageheader height="5"><text name="Cabecalho" x="0" y="0" width="100" height="5">Cabeçalho</text></pageheader>
      <group name="Grupo" fields="User">
        <header height="5"><datatext name="DataTextUser" x="0" y="0" width="50" height="5" field="User"/></header>
        <footer height="5">
          <text name="Sub" x="0" y="0" width="30" height="5">Sub</text>
          <calctext name="CalcTextGroupCost" x="30" y="0" width="30" height="5" field="Cost"/>
          <calctext name="CalcTextGroupRows" x="60" y="0" width="30" height="5" function="count"/>
        </footer>
      </group>
      <detail height="5"><datatext name="DataTextCost" x="0" y="0" width="50" height="5" field="Cost"/></detail>
      <summary height="5">
        <text name="LabelDataText1" x="0" y="0" width="30" height="5">Total</text>
        <calctext name="CalcTextTotal" x="30" y="0" width="40" height="5" field="Cost" format="###,##0.00"/>
        <calctext name="CalcTextPages" x="70" y="0" width="40" height="5" field="Pages" format="#,##0"/>
        <text name="LabelCalcText2" x="110" y="0" width="30" height="5">Soma</text>
      </summary>
      <pagefooter height="5">
        <calctext name="CalcTextPageCost" x="0" y="0" width="40" height="5" field="Cost"/>
        <pagenumber name="Numero" x="100" y="0" width="20" height="5">p. %p</pagenumber>
      </pagefooter>
    </page>
    <page name="Outra">
      <title height="8"><text name="Titulo2" x="0" y="0" width="100" height="6">Segunda</text></title>
    </page>
  </report>
</reports>
)";

QList<olm::ReportField> fields()
{
    return { { s("User"), FieldKind::Text }, { s("Cost"), FieldKind::Money }, { s("Pages"), FieldKind::Float } };
}

// Texts of a laid-out page, in drawing order.
QStringList texts(const ReportDocument& document, int page)
{
    QStringList list;
    for (const olm::ReportItem& item : document.page(page).items)
        list << item.text;
    return list;
}

std::unique_ptr<ReportDocument> document(const QList<QVariantList>& rows, int* reads = nullptr)
{
    olm::ReportProject project = olm::parseReportProject(QByteArray(kProject), s("test.rav"));
    auto factory = [rows, reads] { return std::make_unique<ListRows>(fields(), rows, reads); };
    return std::make_unique<ReportDocument>(
        project.select(s("Relat_Impressora2")), s("test.rav"), factory, QHash<QString, QString>(), s("pt_BR"));
}

TEST(ReportNumbers, PatternsRoundHalfAwayFromZeroWithTheLanguagesSeparators)
{
    struct Case {
        qint64 units;
        const char* pattern;
        const char* language;
        const char* text;
    };
    const Case cases[] = {
        { 0, "###,##0.00", "pt_BR", "0,00" }, { 12345678, "###,##0.00", "pt_BR", "1.234,57" },
        { 12345678, "###,##0.00", "en", "1,234.57" }, { 12345678, "###,##0.00", "es", "1.234,57" },
        { 12345000000LL, "###,##0.00", "pt_BR", "1.234.500,00" }, { 50, "###,##0.00", "pt_BR", "0,01" }, // half a cent
        { -50, "###,##0.00", "pt_BR", "-0,01" }, { 49, "###,##0.00", "pt_BR", "0,00" },
        { 37034, "0.0000", "pt_BR", "3,7034" }, { 12345678, "0.00", "pt_BR", "1234,57" }, // no grouping asked
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            ReportDocument::formatMoney(c.units, s(c.pattern), ReportDocument::localeFor(s(c.language))), s(c.text))
            << c.units << " " << c.pattern << " " << c.language;
    EXPECT_EQ(ReportDocument::formatNumber(1234567, s("#,##0"), ReportDocument::localeFor(s("pt_BR"))), s("1.234.567"));
}

TEST(ReportEngine, MoneySumsAreExactOverManyRows)
{
    // 0.1 added 10,000 times is not 1000 in floating point; in ten-thousandths it is.
    QList<QVariantList> rows;
    for (int i = 0; i < 10000; ++i)
        rows << QVariantList { s("ana"), qint64(1000), 1.0 };
    auto doc = document(rows);
    const int pages = doc->pageCount();
    QStringList all;
    for (int page = 0; page < pages; ++page)
        all << texts(*doc, page);
    EXPECT_TRUE(all.contains(s("1.000,00")));
    EXPECT_TRUE(all.contains(s("10.000")));
}

TEST(ReportEngine, PagesBreakWithTheirOwnSumsAndNumbers)
{
    // Two users of 12 jobs each; a page holds about six rows.
    QList<QVariantList> rows;
    for (int i = 0; i < 24; ++i)
        rows << QVariantList { i < 12 ? s("ana") : s("bia"), qint64(10000 * (i + 1)), 1.0 };
    auto doc = document(rows);
    const int pages = doc->pageCount();
    ASSERT_GT(pages, 3);
    for (int page = 0; page < pages; ++page) {
        const QStringList list = texts(*doc, page);
        // The title only on the first page of the layout, the header on every page.
        EXPECT_EQ(list.contains(s("Título")), page == 0) << page;
        EXPECT_TRUE(list.contains(s("Cabeçalho")) || list.contains(s("Segunda"))) << page;
        EXPECT_TRUE(list.contains(QStringLiteral("p. %1").arg(page + 1)) || list.contains(s("Segunda"))) << page;
    }
    // Group subtotals: 1..12 = 78 and 13..24 = 222, twelve rows each; the total 300.
    QStringList all;
    for (int page = 0; page < pages; ++page)
        all << texts(*doc, page);
    EXPECT_TRUE(all.contains(s("78,00")));
    EXPECT_TRUE(all.contains(s("222,00")));
    EXPECT_EQ(all.count(s("12")), 2);
    EXPECT_TRUE(all.contains(s("300,00")));
    // The second page definition runs after the first, over the same rows.
    EXPECT_TRUE(all.contains(s("Segunda")));
}

TEST(ReportEngine, PageFooterSumsTheRowsOfItsPage)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 40; ++i)
        rows << QVariantList { s("ana"), qint64(10000), 1.0 };
    auto doc = document(rows);
    const int pages = doc->pageCount();
    qint64 total = 0;
    for (int page = 0; page < pages - 1; ++page) { // the last is the second layout
        const QStringList list = texts(*doc, page);
        // The footer's items are the last two drawn: its sum, then the page number.
        const qsizetype details = list.mid(0, list.size() - 2).count(s("1,00"));
        const QString footer = list.at(list.size() - 2);
        EXPECT_EQ(footer, QStringLiteral("%1,00").arg(details)) << "page " << page;
        total += details;
    }
    EXPECT_EQ(total, 40);
}

TEST(ReportEngine, TheFirstPageNeedsOnlyItsOwnRows)
{
    QList<QVariantList> rows;
    for (int i = 0; i < 20000; ++i)
        rows << QVariantList { QStringLiteral("user%1").arg(i / 3), qint64(100), 1.0 };
    int reads = 0;
    auto doc = document(rows, &reads);
    ASSERT_TRUE(doc->ensurePage(0));
    EXPECT_LT(reads, 50);
    EXPECT_FALSE(doc->complete());
    ASSERT_TRUE(doc->ensurePage(2));
    EXPECT_LT(reads, 150);
}

TEST(ReportEngine, AnUnknownFieldNamesFileLineAndComponent)
{
    auto doc = document({});
    olm::ReportProject project = olm::parseReportProject(
        QByteArray(kProject).replace("field=\"Cost\"/></detail>", "field=\"Custo\"/></detail>"), s("test.rav"));
    auto factory = [] { return std::make_unique<ListRows>(fields(), QList<QVariantList>(), nullptr); };
    ReportDocument broken(project.select(s("Relat_Impressora2")), s("test.rav"), factory, {}, s("pt_BR"));
    try {
        broken.ensurePage(0);
        FAIL() << "no error";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(s("test.rav:15:"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(s("DataTextCost"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(s("Custo"))) << e.text().toStdString();
    }
}

TEST(ReportProjectFile, FaultsNameTheFileTheLineAndTheComponent)
{
    struct Case {
        const char* what;
        QByteArray from; // replaced in the good project
        QByteArray to;
        QStringList expected; // parts of the error text
    };
    const Case cases[] = {
        { "malformed", "</summary>", "</summry>", { s("test.rav:"), s("XML") } },
        { "unknown element", "<pagenumber name", "<pagecount name", { s("test.rav:24:"), s("<pagecount>") } },
        { "unknown attribute", "name=\"Sub\"", "name=\"Sub\" colour=\"red\"", { s("test.rav:10:"), s("colour") } },
        { "duplicate name", "name=\"Sub\"", "name=\"Titulo\"", { s("test.rav:10:"), s("Titulo"), s("repetido") } },
        { "below its band", "name=\"Sub\" x=\"0\" y=\"0\"", "name=\"Sub\" x=\"0\" y=\"3\"",
            { s("test.rav:10:"), s("Sub"), s("altura") } },
        { "bad number", "name=\"Sub\" x=\"0\"", "name=\"Sub\" x=\"zero\"", { s("test.rav:10:"), s("Sub") } },
        { "empty file", QByteArray(kProject), "", { s("test.rav:") } },
    };
    for (const Case& c : cases) {
        QByteArray xml(kProject);
        xml.replace(c.from, c.to);
        try {
            olm::parseReportProject(xml, s("test.rav"));
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ReportError& e) {
            for (const QString& part : c.expected)
                EXPECT_TRUE(e.text().contains(part)) << c.what << ": " << e.text().toStdString();
        }
    }

    // A report the project lacks, and a first page under another name.
    olm::ReportProject project = olm::parseReportProject(QByteArray(kProject), s("test.rav"));
    EXPECT_THROW(project.select(s("Relat_UsuarioR")), ReportError);
    olm::ReportProject renamed
        = olm::parseReportProject(QByteArray(kProject).replace("Relat_Impressora2.Page1", "Primeira"), s("test.rav"));
    try {
        renamed.select(s("Relat_Impressora2"));
        ADD_FAILURE() << "no error for a missing Page1";
    } catch (const ReportError& e) {
        EXPECT_TRUE(e.text().contains(s("test.rav:4:"))) << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(s("Relat_Impressora2.Page1"))) << e.text().toStdString();
    }
    // A file that is not there.
    EXPECT_THROW(olm::loadReportProject(s("/nonexistent/OlmPrintServer_report.rav")), ReportError);
}

TEST(ReportTranslation, OnlyTheFirstPagesTextsTakeTheLanguageFile)
{
    olm::test::ReportFolder folder(s("en"));
    folder.writeFile(s("language/Report_en.lpu"),
        QByteArray("[relat_impressora2]\r\n"
                   "titulo=Title\r\n"
                   "Sub=\r\n"
                   "LabelDataText1=Not me\r\n"
                   "LabelCalcText2=Nor me\r\n"
                   "Titulo2=Nor me\r\n"));
    olm::ReportProject project = olm::parseReportProject(QByteArray(kProject), s("test.rav"));
    olm::ReportDef report = project.select(s("Relat_Impressora2"));
    olm::translateReport(report);
    auto text = [&report](int page, const char* name) {
        for (const olm::ReportBand* band : std::as_const(report.pages[page]).bands())
            for (const olm::ReportComponent& c : band->components)
                if (c.name == QLatin1String(name))
                    return c.text;
        return QString();
    };
    EXPECT_EQ(text(0, "Titulo"), s("Title")); // key and section in other letter case
    EXPECT_EQ(text(0, "Sub"), s("Sub")); // an empty value keeps the layout's text
    EXPECT_EQ(text(0, "Cabecalho"), s("Cabeçalho")); // no key
    EXPECT_EQ(text(0, "LabelDataText1"), s("Total")); // a name with "DataText"
    EXPECT_EQ(text(0, "LabelCalcText2"), s("Soma")); // a name with "CalcText"
    EXPECT_EQ(text(1, "Titulo2"), s("Segunda")); // not the first page

    // Without a language file every text stays as laid out.
    folder.setLanguage(s("fr"));
    olm::ReportDef untouched = project.select(s("Relat_Impressora2"));
    olm::translateReport(untouched);
    EXPECT_EQ(untouched.pages[0].title->components[0].text, s("Título"));
}

// Every text component of the shipped first pages has a real text in each language, and the
// two other languages translate it.
TEST(ReportTranslation, ShippedLanguagesCoverEveryFixedText)
{
    const olm::ReportProject project
        = olm::loadReportProject(s(OLM_SOURCE_DIR "/data/report/OlmPrintServer_report.rav"));
    olm::test::ReportFolder folder;
    ASSERT_EQ(project.reports.size(), olm::reportCatalogue().size());
    for (const olm::ReportEntry& entry : olm::reportCatalogue()) {
        olm::ReportProject copy = project;
        olm::ReportDef& original = copy.select(entry.report);
        EXPECT_EQ(original.dataConnection, entry.connection);
        QHash<QString, QString> texts[3];
        const char* languages[] = { "pt_BR", "en", "es" };
        for (int l = 0; l < 3; ++l) {
            folder.setLanguage(s(languages[l]));
            olm::ReportDef report = original;
            olm::translateReport(report);
            for (const olm::ReportBand* band : std::as_const(report.pages[0]).bands())
                for (const olm::ReportComponent& c : band->components)
                    if (c.kind == olm::ReportComponent::Kind::Text) {
                        EXPECT_FALSE(olm::ReadReportText(entry.report, c.name).isEmpty())
                            << languages[l] << " " << entry.report.toStdString() << " " << c.name.toStdString();
                        texts[l].insert(c.name, c.text);
                    }
        }
        // Titles and column headers differ from Portuguese in both other languages.
        for (const char* name : { "TextTitulo", "TextTotalGeral", "TextImpresso" }) {
            EXPECT_NE(texts[1].value(s(name)), texts[0].value(s(name))) << entry.report.toStdString() << " en";
            EXPECT_NE(texts[2].value(s(name)), texts[0].value(s(name))) << entry.report.toStdString() << " es";
        }
    }
}

} // namespace
