// The main window's form language files as shipped: the same keys in the three languages,
// every value a real text, every key naming a component of the window or a field of one of
// its job or master-data queries.

#include "charts_page.h"
#include "day_jobs_page.h"
#include "engines.h"
#include "error_handler.h"
#include "fake_dialogs.h"
#include "form_language.h"
#include "frmabout.h"
#include "frmconfiguracao.h"
#include "frmimpressora.h"
#include "frmlimpa.h"
#include "frmlogin.h"
#include "frmopsprincipal.h"
#include "frmperiodo.h"
#include "frmpropriedadeimpressora.h"
#include "funcoes.h"
#include "login_throttle.h"
#include "master_data.h"
#include "master_data_page.h"
#include "period_jobs_page.h"
#include "printer_properties.h"
#include "queries.h"
#include "spooler.h"
#include "tdm.h"
#include "user_jobs_page.h"

#include <QAction>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace olm {
namespace {

test::FakeDialogs& dialogs()
{
    static test::FakeDialogs instance;
    return instance;
}

QMap<QString, QString> entries(const QString& language, const QString& form = QStringLiteral("frmOPSPrincipal"))
{
    QFile file(QStringLiteral(OLM_SOURCE_DIR "/data/language/%1/%2.lpu").arg(language, form));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << language.toStdString() << " " << form.toStdString();
    QMap<QString, QString> out;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QLatin1Char('[') + form + QLatin1Char(']'));
    for (int i = 1; i < lines.size(); ++i) {
        const auto eq = lines[i].indexOf(u'=');
        EXPECT_GT(eq, 0) << lines[i].toStdString();
        EXPECT_FALSE(out.contains(lines[i].left(eq))) << "twice: " << lines[i].toStdString();
        out.insert(lines[i].left(eq), lines[i].mid(eq + 1));
    }
    return out;
}

// The fields a job query hands on, calc_Custo and the paper look-up included; for a query of
// the master-data page, the fields of its table.
QStringList fieldsOf(const QString& query)
{
    for (MasterTable table : { MasterTable::Usuario, MasterTable::Impressora, MasterTable::Setor, MasterTable::Projeto,
             MasterTable::Custo }) {
        if (masterTable(table).query != query)
            continue;
        QStringList names;
        for (const MasterColumn& column : masterTable(table).columns)
            names << column.name;
        return names;
    }
    QStringList names { kCalcCusto, QStringLiteral("lk_Papel") };
    if (const QueryDef* def = findQuery(query)) {
        for (const auto& field : def->fields)
            names << field.name;
    }
    return names;
}

// What a template of the form as it stands holds, each value as written.
QMap<QString, QString> templateEntries(QWidget& form)
{
    QMap<QString, QString> out;
    for (const QString& line : languageTemplateLines(&form).mid(1)) {
        const auto eq = line.indexOf(u'=');
        if (eq > 0)
            out.insert(line.left(eq), line.mid(eq + 1));
    }
    return out;
}

// The Portuguese file holds the texts the form was designed with: where it and a fresh
// form's template share a key, the program reads the same value from both.
void expectDesignedTexts(QWidget& form, const QMap<QString, QString>& pt)
{
    const QString name = form.objectName();
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("template.lpu"));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(languageTemplateLines(&form).join(QStringLiteral("\r\n")).toUtf8());
    file.close();
    const QString shipped = QStringLiteral(OLM_SOURCE_DIR "/data/language/pt_BR/%1.lpu").arg(name);
    const QMap<QString, QString> designed = templateEntries(form);
    for (auto it = pt.begin(); it != pt.end(); ++it) {
        if (designed.contains(it.key())) {
            EXPECT_EQ(ReadIniValue(shipped, name, it.key()), ReadIniValue(written, name, it.key()))
                << name.toStdString() << " " << it.key().toStdString();
        }
    }
}

// Every text the form shows goes through its language file: a key the template writes with
// a text is one the files give, or the form would keep its Portuguese text in every language.
// Left out: what the form writes there itself when it is shown (a version, a count, an
// address, a queue's figures), the navigators' hints (the grid toolkit's language set gives
// them), and a field's title that is its name (a column no grid shows).
void expectEveryTextTranslated(
    const QMap<QString, QString>& keys, const QMap<QString, QString>& files, const QString& form)
{
    static const QStringList filledByTheForm {
        QStringLiteral("frmAbout/lbEmail.Caption"),
        QStringLiteral("frmAbout/lbSite.Caption"),
        QStringLiteral("frmAbout/lbRelease.Caption"),
        QStringLiteral("frmAbout/lbVersao.Caption"),
        QStringLiteral("frmLogin/lbSite.Caption"),
        QStringLiteral("frmOPSPrincipal/lbNextRefresh.Caption"),
        QStringLiteral("frmPropriedadeImpressora/edFila.Hint"),
    };
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        const QString component = it.key().section(u'.', 0, 0);
        const bool ownText = filledByTheForm.contains(form + u'/' + it.key())
            || component.startsWith(QLatin1String("wwDBNavigator"))
            || (it.key().endsWith(QLatin1String(".DisplayLabel")) && component.endsWith(it.value()));
        if (!it.value().isEmpty() && !ownText) {
            EXPECT_TRUE(files.contains(it.key())) << form.toStdString() << ": no language file gives "
                                                  << it.key().toStdString() << " (" << it.value().toStdString() << ")";
        }
    }
}

TEST(MainWindowLanguageFiles, HoldTheSameRealKeysInEveryLanguage)
{
    test::FakeDialogs dialogs;
    TfrmOPSPrincipal window(dialogs);
    // The job views are components of the window as well.
    test::TestDatabase database(test::Engine::SQLite);
    QTemporaryDir layouts;
    const QString layoutFile = layouts.filePath(QStringLiteral("OlmPrintServer.ini"));
    const QString connection = database.db().connectionName();
    window.setPageContent(1, new DayJobsPage(connection, dialogs, nullptr, layoutFile));
    auto* byUser = new UserJobsPage(connection, dialogs, nullptr, layoutFile);
    auto* byDate = new PeriodJobsPage(connection, dialogs, nullptr, layoutFile);
    // The export buttons' drop-down actions exist once the pages know where files go.
    byUser->setExportFolder(layouts.path() + u'/');
    byDate->setExportFolder(layouts.path() + u'/');
    window.setPageContent(2, byUser);
    window.setPageContent(3, byDate);
    window.setPageContent(5, new ChartsPage(connection, dialogs, layouts.path() + u'/'));
    window.setPageContent(4, new MasterDataPage(connection, dialogs));
    const auto pt = entries(QStringLiteral("pt_BR"));
    ASSERT_FALSE(pt.isEmpty());
    expectDesignedTexts(window, pt);
    const QMap<QString, QString> keys = templateEntries(window);
    expectEveryTextTranslated(keys, pt, window.objectName());
    for (const char* language : { "en", "es" })
        EXPECT_EQ(entries(QString::fromLatin1(language)).keys(), pt.keys()) << language;

    static const QRegularExpression field(QStringLiteral(
        "^(SQL_Controle|SQL_Impressao|SQL_Data|SQL_Usuario|SQL_Impressora|SQL_Setor|SQL_Projeto|SQL_Custo)(\\w+)$"));
    for (const char* language : { "pt_BR", "en", "es" }) {
        const auto all = entries(QString::fromLatin1(language));
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString component = it.key().section(u'.', 0, 0);
            const QString property = it.key().section(u'.', 1);
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << language << " " << it.key().toStdString();
            if (property == QLatin1String("DisplayLabel")) {
                const auto m = field.match(component);
                ASSERT_TRUE(m.hasMatch()) << it.key().toStdString();
                EXPECT_TRUE(fieldsOf(m.captured(1)).contains(m.captured(2))) << it.key().toStdString();
                continue;
            }
            EXPECT_TRUE(property == QLatin1String("Caption") || property == QLatin1String("Hint"))
                << it.key().toStdString();
            const bool found = component == window.objectName() || window.findChild<QObject*>(component);
            EXPECT_TRUE(found) << language << ": no component " << component.toStdString();
            // A component marked to stay out of templates is still translated when a file
            // names it.
            QObject* marked = window.findChild<QObject*>(component);
            if (!marked || marked->property(kSkipTemplateProperty).toInt() != kSkipTemplateTag) {
                EXPECT_TRUE(keys.contains(it.key()))
                    << language << ": no key the window reads: " << it.key().toStdString();
            }
        }
    }
}

// A dialog's form language file: the keys of pt_BR in every language, each a caption or hint
// of one of its components, none empty.
void expectFormFile(QWidget& form)
{
    const QMap<QString, QString> keys = templateEntries(form);
    const QString name = form.objectName();
    QMap<QString, QString> pt;
    for (const char* language : { "pt_BR", "en", "es" }) {
        QFile file(QStringLiteral(OLM_SOURCE_DIR "/data/language/%1/%2.lpu").arg(QLatin1String(language), name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0], u'[' + name + u']');
        QMap<QString, QString> all;
        for (const QString& line : lines.mid(1)) {
            const auto eq = line.indexOf(u'=');
            ASSERT_GT(eq, 0) << line.toStdString();
            all.insert(line.left(eq), line.mid(eq + 1));
        }
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QString component = it.key().section(u'.', 0, 0);
            const QString property = it.key().section(u'.', 1);
            EXPECT_TRUE(property == QLatin1String("Caption") || property == QLatin1String("Hint"))
                << language << " " << it.key().toStdString();
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << language << " " << it.key().toStdString();
            EXPECT_TRUE(component == name || form.findChild<QObject*>(component))
                << language << ": no component " << component.toStdString();
            EXPECT_TRUE(keys.contains(it.key())) << language << ": no key the form reads: " << it.key().toStdString();
        }
        if (pt.isEmpty())
            pt = all;
        else
            EXPECT_EQ(all.keys(), pt.keys()) << language;
    }
    expectDesignedTexts(form, pt);
    expectEveryTextTranslated(keys, pt, name);
}

TEST(FormLanguageFiles, ThePurgeDialogHoldsTheSameRealKeysInEveryLanguage)
{
    test::FakeDialogs dialogs;
    ErrorHandler errors(dialogs);
    TfrmLimpa form(AppConfig::forFolder(QStringLiteral(OLM_SOURCE_DIR "/data")), dialogs, errors, {});
    expectFormFile(form);
}

TEST(FormLanguageFiles, TheReportPeriodDialogHoldsTheSameRealKeysInEveryLanguage)
{
    test::FakeDialogs dialogs;
    ErrorHandler errors(dialogs);
    Tdm tdm(AppConfig::forFolder(QStringLiteral(OLM_SOURCE_DIR "/data")));
    TfrmPeriodo form(tdm, dialogs, errors);
    expectFormFile(form);
}

TEST(FormLanguageFiles, TheSettingsDialogHoldsTheSameRealKeysInEveryLanguage)
{
    test::FakeDialogs dialogs;
    ErrorHandler errors(dialogs);
    Tdm tdm(AppConfig::forFolder(QStringLiteral(OLM_SOURCE_DIR "/data")));
    TfrmConfiguracao form(tdm, dialogs, errors);
    expectFormFile(form);
}

TEST(FormLanguageFiles, ThePrinterDialogsHoldTheSameRealKeysInEveryLanguage)
{
    PrinterPropertiesAction action(dialogs());
    TfrmImpressora list(action, {}, nullptr);
    TfrmPropriedadeImpressora properties(dialogs(), PrinterDetails {});
    expectFormFile(list);
    expectFormFile(properties);
}

TEST(FormLanguageFiles, TheLoginAndTheAboutBoxHoldTheSameRealKeysInEveryLanguage)
{
    LoginThrottle throttle;
    TimerLoginClock clock;
    TfrmLogin login(QString(), dialogs(), throttle, clock, [](const QUrl&) {});
    TfrmAbout about(nullptr, QStringLiteral("5.0.0.2"), [](const QUrl&) {});
    expectFormFile(login);
    expectFormFile(about);
}

} // namespace
} // namespace olm
