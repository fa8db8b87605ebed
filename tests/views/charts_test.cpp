// The charts page on both engines: the bars each query gives, their labels, the titles, and
// the bitmap a save writes, read back as a picture.

#include "bar_chart.h"
#include "charts_page.h"
#include "fake_dialogs.h"
#include "job_fixture.h"
#include "modal.h"

#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsTextItem>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace olm::test {
namespace {

const QDate kMarch5(2024, 3, 5);

class Charts : public JobDatabase {
protected:
    void SetUp() override
    {
        JobDatabase::SetUp();
        // Sectors and users: ana and bia in Financeiro, caio in RH; "fantasma" prints
        // without a Usuario row, and so do "x" and "y". Admin (ADM) is seeded.
        database().exec(QStringLiteral("insert into Setor (Setor_Id) values ('Financeiro'), ('RH')"));
        const QString user
            = QStringLiteral("insert into Usuario (Usuario_id, Usuario_Nome, Setor_id, Projeto_Id, Usuario_Ativo) "
                             "values (?, ?, ?, 1, 'S')");
        database().exec(user, { QStringLiteral("ana"), QStringLiteral("Ana"), QStringLiteral("Financeiro") });
        database().exec(user, { QStringLiteral("bia"), QStringLiteral("Bia"), QStringLiteral("Financeiro") });
        database().exec(user, { QStringLiteral("caio"), QStringLiteral("Caio"), QStringLiteral("RH") });
        struct {
            const char* user;
            int day;
            int pages;
        } const jobs[] = {
            { "ana", 5, 3 }, { "ana", 6, 2 }, { "bia", 5, 7 }, { "caio", 7, 4 }, { "fantasma", 5, 6 }, { "x", 5, 1 },
            { "y", 6, 2 }, { "ana", 8, 100 }, // after the period below
            { "caio", 4, 100 }, // before it
        };
        for (const auto& job : jobs)
            addJob({ .day = QDate(2024, 3, job.day),
                .time = QTime(10, 0),
                .user = QString::fromUtf8(job.user),
                .pages = job.pages });
        ASSERT_TRUE(m_appFolder.isValid());
        // The group's report folder, which the bitmaps go to when the account may write it.
        ASSERT_TRUE(QDir(m_appFolder.path()).mkdir(QStringLiteral("report")));
    }

    QString appFolder() const { return m_appFolder.path() + u'/'; }

    std::unique_ptr<ChartsPage> makePage(FakeDialogs& dialogs)
    {
        auto page = std::make_unique<ChartsPage>(
            connectionName(), dialogs, appFolder(), [this](const QString& path) { opened << path; });
        page->resize(900, 900);
        for (ChartKind kind : { ChartKind::Users, ChartKind::Sectors }) {
            page->startPicker(kind)->setDate(kMarch5);
            page->endPicker(kind)->setDate(QDate(2024, 3, 7));
        }
        return page;
    }

    QStringList opened;

private:
    QTemporaryDir m_appFolder;
};

QList<std::pair<QString, double>> barsOf(const BarChart& chart)
{
    QList<std::pair<QString, double>> out;
    for (const auto& bar : chart.bars())
        out << std::pair { bar.label, bar.value };
    return out;
}

TEST_P(Charts, QueriesGiveABarPerKeyOfThePeriodWithTheLookedUpLabel)
{
    // Users without a Usuario row keep their bars, unlabelled; the sector chart joins
    // users, so their pages are not in it. Both ends of the period count.
    const auto users = readChartBars(database().db(), ChartKind::Users, kMarch5, QDate(2024, 3, 7));
    QStringList keys, labels;
    QList<double> pages;
    for (const auto& bar : users) {
        keys << bar.key;
        labels << bar.label;
        pages << bar.pages;
    }
    EXPECT_EQ(keys, (QStringList { "ana", "bia", "caio", "fantasma", "x", "y" }));
    EXPECT_EQ(labels, (QStringList { "ana", "bia", "caio", "", "", "" }));
    EXPECT_EQ(pages, (QList<double> { 5, 7, 4, 6, 1, 2 }));

    const auto sectors = readChartBars(database().db(), ChartKind::Sectors, kMarch5, QDate(2024, 3, 7));
    ASSERT_EQ(sectors.size(), 2);
    EXPECT_EQ(sectors[0].label, "Financeiro");
    EXPECT_EQ(sectors[0].pages, 12);
    EXPECT_EQ(sectors[1].label, "RH");
    EXPECT_EQ(sectors[1].pages, 4);

    EXPECT_TRUE(readChartBars(database().db(), ChartKind::Users, QDate(2023, 1, 1), QDate(2023, 1, 31)).isEmpty());
    EXPECT_TRUE(readChartBars(database().db(), ChartKind::Users, QDate(2024, 3, 7), kMarch5).isEmpty());
}

TEST_P(Charts, RefreshDrawsTheBarsUnderTheTitlesOfTheLanguage)
{
    FakeDialogs dialogs;
    auto page = makePage(dialogs);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_TRUE(page->panelOpen(ChartKind::Users));
    EXPECT_FALSE(page->panelOpen(ChartKind::Sectors));

    page->refreshAll();
    BarChart* users = page->chart(ChartKind::Users);
    EXPECT_EQ(barsOf(*users),
        (QList<std::pair<QString, double>> {
            { "ana", 5 }, { "bia", 7 }, { "caio", 4 }, { "", 6 }, { "", 1 }, { "", 2 } }));
    // Three empty labels are three categories of their own.
    const QStringList categories = users->categoryLabels();
    EXPECT_EQ(QSet<QString>(categories.begin(), categories.end()).size(), 6);
    for (const QString& category : categories)
        EXPECT_FALSE(category.isEmpty());
    EXPECT_EQ(users->titleLines(), (QStringList { "Impressão por Usuários", "Período: 05/03/2024 a 07/03/2024" }));
    EXPECT_EQ(users->leftAxisTitle(), "Número de Páginas");
    EXPECT_EQ(barsOf(*page->chart(ChartKind::Sectors)),
        (QList<std::pair<QString, double>> { { "Financeiro", 12 }, { "RH", 4 } }));
    EXPECT_EQ(page->chart(ChartKind::Sectors)->titleLines().value(0), "Impressão por Setores");
    saveScreenshot(page.get(), QStringLiteral("charts_page_%1").arg(QString::fromStdString(engineName(GetParam()))));

    // A period without jobs: no bars, both title lines.
    page->startPicker(ChartKind::Users)->setDate(QDate(2023, 1, 1));
    page->endPicker(ChartKind::Users)->setDate(QDate(2023, 1, 2));
    page->btnRGraficoUsuarioClick();
    EXPECT_TRUE(users->bars().isEmpty());
    EXPECT_EQ(users->titleLines().value(1), "Período: 01/01/2023 a 02/01/2023");
    EXPECT_TRUE(dialogs.prompts.isEmpty());
}

// Pixels of a colour in a picture, from row `from` down.
int pixelsOf(const QImage& image, const QColor& colour, int from = 0)
{
    int n = 0;
    for (int y = from; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

TEST_P(Charts, SaveWritesABitmapOfTheBarsShownAndOpensIt)
{
    FakeDialogs dialogs;
    auto page = makePage(dialogs);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->refreshAll();
    // Pickers moved after the refresh do not change what the bars count, nor the title.
    page->startPicker(ChartKind::Users)->setDate(QDate(2024, 1, 1));
    page->SpeedButton1Click();
    BarChart* users = page->chart(ChartKind::Users);
    EXPECT_EQ(users->titleLines(), (QStringList { "Impressão por Usuários", "Período: 05/03/2024 à 07/03/2024" }));
    const QString path = page->bitmapPath(ChartKind::Users);
    EXPECT_EQ(path, appFolder() + QStringLiteral("report/grafico_usuario.bmp"));
    EXPECT_EQ(opened, QStringList { path });
    // The user is told where it went.
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Information);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(path)) << dialogs.prompts[0].text.toStdString();

    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "bmp");
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), users->size());
    // Each of the six bars in its own colour (in the lower half, where every bar reaches and
    // the legend is not), the marks and title in white.
    for (int i = 0; i < 6; ++i)
        EXPECT_GT(pixelsOf(image, BarChart::barColor(i), image.height() / 2), 200) << "bar " << i;
    EXPECT_EQ(pixelsOf(image, BarChart::barColor(6)), 0);
    EXPECT_GT(pixelsOf(image, Qt::white), 100);

    // Twice: the same file, replaced.
    page->startPicker(ChartKind::Users)->setDate(QDate(2024, 3, 6));
    page->btnRGraficoUsuarioClick();
    page->SpeedButton1Click();
    EXPECT_EQ(opened, (QStringList { path, path }));
    const QImage again(path);
    EXPECT_EQ(pixelsOf(again, BarChart::barColor(3)), 0); // three bars now: ana, caio, y
    EXPECT_GT(pixelsOf(again, BarChart::barColor(2), again.height() / 2), 200);

    page->SpeedButton2Click();
    EXPECT_EQ(opened.value(2), page->bitmapPath(ChartKind::Sectors));
    EXPECT_EQ(QFileInfo(opened.value(2)).fileName(), "grafico_setor.bmp");
    EXPECT_TRUE(QImage(opened.value(2)).size().isValid());
    EXPECT_EQ(dialogs.prompts.size(), 3);
    EXPECT_EQ(QDir(appFolder() + QStringLiteral("report")).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "grafico_setor.bmp", "grafico_usuario.bmp" }))
        << "no temporary file stays beside the bitmaps";
}

TEST_P(Charts, ABitmapThatCannotBeWrittenIsNamedAndNothingOpens)
{
    FakeDialogs dialogs;
    auto page = makePage(dialogs);
    page->refreshAll();
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(page->bitmapPath(ChartKind::Users)));
    page->SpeedButton1Click();
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_EQ(dialogs.prompts.size(), 1);
    EXPECT_EQ(dialogs.prompts[0].kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.prompts[0].text.contains(page->bitmapPath(ChartKind::Users)))
        << dialogs.prompts[0].text.toStdString();
}

// A user's or a printer's name is drawn as its letters under its bar, never as markup.
TEST(BarChartLabels, ANameIsDrawnAsText)
{
    BarChart chart;
    const QStringList names = { QStringLiteral("<b>ana</b>"), QStringLiteral("<img src=x>"),
        QStringLiteral("a &amp; b"), QStringLiteral("jo\u00e3o"), QStringLiteral("bia") };
    QList<BarChart::Bar> bars;
    for (const QString& name : names)
        bars.append({ name, 3 });
    chart.resize(900, 800);
    chart.setTitleLines({ QStringLiteral("Impressão por Usuários") });
    chart.setLeftAxisTitle(QStringLiteral("Número de Páginas"));
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.setBars(bars); // as the page refreshes a shown chart
    chart.picture(); // laid out and painted as a user sees it
    auto* view = chart.findChild<QChartView*>();
    ASSERT_NE(view, nullptr);
    QStringList drawn;
    for (QGraphicsItem* item : view->scene()->items())
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            drawn << text->toPlainText();
    for (const QString& name : names)
        EXPECT_TRUE(drawn.contains(name)) << name.toStdString() << " among " << drawn.join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, Charts, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), engineParamName);

} // namespace
} // namespace olm::test
