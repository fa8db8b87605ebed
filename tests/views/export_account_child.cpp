// Run by the export tests under another account (setpriv): the real export buttons of both
// period views and the chart save, offscreen, with the recording dialogs. Prints one JSON
// object per file asked for: where it went, what was opened and what the user was told.
//
//     export_account_child APP_FOLDER

#include "charts_page.h"
#include "fake_dialogs.h"
#include "language_context.h"
#include "period_jobs_page.h"
#include "user_jobs_page.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: export_account_child APP_FOLDER\n", stderr);
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
    olm::i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DATA_DIR));
    olm::i18n::setLanguage(QStringLiteral("pt_BR"));
    const QString appFolder = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir layout;

    olm::test::FakeDialogs dialogs;
    QStringList opened;
    const olm::DocumentOpener opener = [&opened](const QString& path) { opened << path; };
    // No database: the views are empty, which is all the place of their files needs.
    olm::PeriodJobsPage period(QStringLiteral("none"), dialogs, nullptr, layout.filePath(QStringLiteral("p.ini")));
    period.setExportFolder(appFolder, opener);
    olm::UserJobsPage user(QStringLiteral("none"), dialogs, nullptr, layout.filePath(QStringLiteral("u.ini")));
    user.setExportFolder(appFolder, opener);
    olm::ChartsPage charts(QStringLiteral("none"), dialogs, appFolder, opener);
    charts.resize(600, 600);

    const struct {
        const char* what;
        std::function<QString()> expected;
        std::function<void()> run;
    } steps[] = {
        { "period sylk", [&] { return period.exportPath(olm::SheetFormat::Sylk); },
            [&] { period.SpeedButton6Click(); } },
        { "period csv", [&] { return period.exportPath(olm::SheetFormat::Csv); },
            [&] { period.exportAs(olm::SheetFormat::Csv); } },
        { "period xlsx", [&] { return period.exportPath(olm::SheetFormat::Xlsx); },
            [&] { period.exportAs(olm::SheetFormat::Xlsx); } },
        { "user sylk", [&] { return user.exportPath(olm::SheetFormat::Sylk); }, [&] { user.SpeedButton4Click(); } },
        { "chart", [&] { return charts.bitmapPath(olm::ChartKind::Users); }, [&] { charts.SpeedButton1Click(); } },
    };
    for (const auto& step : steps) {
        dialogs.prompts.clear();
        opened.clear();
        const QString path = step.expected();
        step.run();
        QJsonArray told;
        for (const auto& prompt : dialogs.prompts)
            told << QJsonObject { { "kind", static_cast<int>(prompt.kind) }, { "text", prompt.text } };
        const QJsonObject line { { "what", QString::fromLatin1(step.what) }, { "path", path },
            { "opened", QJsonArray::fromStringList(opened) }, { "told", told } };
        std::fputs(QJsonDocument(line).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
