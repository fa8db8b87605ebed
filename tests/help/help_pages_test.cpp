// The help pages as an installation ships them: one per interface language, every link and
// anchor leading to something that exists, nothing fetched from outside or run as a
// script, every menu of the window described under its caption in that language, and each
// page drawn by a real browser.

#include "funcoes.h"
#include "help_install.h"
#include "qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <memory>

namespace olm {
namespace {

using test::helpLanguages;

// What a page refers to and what it offers to be referred to, as an HTML parser reads it.
struct ParsedPage {
    struct Reference {
        QString element;
        QString attribute;
        QString value;
        int line = 0;
    };

    bool parsed = false;
    QString lang; // <html lang>
    QSet<QString> anchors; // id attributes and <a name>
    QList<Reference> references; // href and src values
    QStringList active; // scripts, event handlers, embedded objects, external styles
    QString text; // the text a reader sees, blanks collapsed
};

QString attr(xmlNode* node, const xmlAttr* a)
{
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(value ? value : BAD_CAST ""));
    xmlFree(value);
    return text;
}

void walk(xmlNode* node, ParsedPage& page)
{
    static const QSet<QString> activeElements { QStringLiteral("script"), QStringLiteral("iframe"),
        QStringLiteral("object"), QStringLiteral("embed"), QStringLiteral("applet"), QStringLiteral("base"),
        QStringLiteral("frame"), QStringLiteral("form") };
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QString element = QString::fromUtf8(reinterpret_cast<const char*>(n->name)).toLower();
        if (activeElements.contains(element))
            page.active << QStringLiteral("<%1> at line %2").arg(element).arg(n->line);
        if (element == QLatin1String("style")) {
            xmlChar* css = xmlNodeGetContent(n);
            const QString content = QString::fromUtf8(reinterpret_cast<const char*>(css));
            xmlFree(css);
            if (content.contains(QLatin1String("url("), Qt::CaseInsensitive)
                || content.contains(QLatin1String("@import"), Qt::CaseInsensitive))
                page.active << QStringLiteral("a resource in <style> at line %1").arg(n->line);
        }
        for (const xmlAttr* a = n->properties; a; a = a->next) {
            const QString name = QString::fromUtf8(reinterpret_cast<const char*>(a->name)).toLower();
            const QString value = attr(n, a);
            if (name.startsWith(QLatin1String("on")))
                page.active << QStringLiteral("%1= on <%2> at line %3").arg(name, element).arg(n->line);
            else if (name == QLatin1String("id") || (element == QLatin1String("a") && name == QLatin1String("name")))
                page.anchors << value;
            else if (name == QLatin1String("href") || name == QLatin1String("src") || name == QLatin1String("srcset")
                || name == QLatin1String("action") || name == QLatin1String("poster"))
                page.references << ParsedPage::Reference { element, name, value, n->line };
            else if (name == QLatin1String("style") && value.contains(QLatin1String("url("), Qt::CaseInsensitive))
                page.active << QStringLiteral("a resource in style= at line %1").arg(n->line);
            else if (element == QLatin1String("html") && name == QLatin1String("lang"))
                page.lang = value;
        }
        walk(n->children, page);
    }
}

ParsedPage parse(const QString& path)
{
    ParsedPage page;
    const QByteArray file = QFile::encodeName(path);
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadFile(file.constData(), "utf-8", HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc)
        return page;
    xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root)
        return page;
    page.parsed = true;
    walk(root, page);
    xmlChar* text = xmlNodeGetContent(root);
    page.text = QString::fromUtf8(reinterpret_cast<const char*>(text)).simplified();
    xmlFree(text);
    return page;
}

QString pageName(const QString& language)
{
    return QStringLiteral("OlmPrintServer_") + language + QStringLiteral(".html");
}

// The help folder installed once for all tests of this file.
class HelpPagesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_install = new QTemporaryDir;
        s_error = test::installHelp(s_install->path());
    }
    static void TearDownTestSuite()
    {
        delete s_install;
        s_install = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    static QString help(const QString& name = {}) { return QDir(s_install->path() + "/help").filePath(name); }

    static QTemporaryDir* s_install;
    static QString s_error;
};
QTemporaryDir* HelpPagesTest::s_install = nullptr;
QString HelpPagesTest::s_error;

TEST_F(HelpPagesTest, TheInstallationShipsEveryPageOfTheSourceOnePerLanguage)
{
    const QStringList kinds { QStringLiteral("*.html"), QStringLiteral("*.css") };
    const QStringList shipped = QDir(QStringLiteral(OLM_SOURCE_DIR "/data/help")).entryList(kinds, QDir::Files);
    EXPECT_EQ(QDir(help()).entryList(kinds, QDir::Files), shipped);
    for (const QString& language : helpLanguages())
        EXPECT_TRUE(shipped.contains(pageName(language))) << pageName(language).toStdString();
}

TEST_F(HelpPagesTest, EveryLinkAndAnchorResolvesAndNothingComesFromOutside)
{
    QMap<QString, ParsedPage> pages;
    const auto page = [&](const QString& name) -> const ParsedPage& {
        if (!pages.contains(name))
            pages.insert(name, parse(help(name)));
        return pages[name];
    };
    const QString folder = QFileInfo(help()).canonicalFilePath();
    for (const QString& language : helpLanguages()) {
        const QString name = pageName(language);
        const ParsedPage& p = page(name);
        ASSERT_TRUE(p.parsed) << name.toStdString();
        EXPECT_TRUE(p.active.isEmpty()) << name.toStdString() << ": " << p.active.join(", ").toStdString();
        EXPECT_EQ(p.lang, QString(language).replace('_', '-')) << name.toStdString();
        QSet<QString> languagesLinked;
        for (const auto& ref : p.references) {
            const std::string where = QStringLiteral("%1 line %2: %3=\"%4\"")
                                          .arg(name)
                                          .arg(ref.line)
                                          .arg(ref.attribute, ref.value)
                                          .toStdString();
            const QUrl url(ref.value);
            ASSERT_TRUE(url.isValid()) << where;
            // The pages work offline and with the browser's scripts off: nothing on another
            // host, nothing run.
            EXPECT_TRUE(url.scheme().isEmpty() && url.host().isEmpty()) << where;
            if (!url.scheme().isEmpty() || !url.host().isEmpty())
                continue;
            const QString targetName = url.path().isEmpty() ? name : url.path();
            const QFileInfo target(QDir(help()).filePath(targetName));
            ASSERT_TRUE(target.isFile()) << where << ": no such file";
            EXPECT_TRUE(target.canonicalFilePath().startsWith(folder + '/')) << where << ": outside the help folder";
            if (url.hasFragment()) {
                ASSERT_TRUE(target.suffix() == QLatin1String("html")) << where;
                const ParsedPage& other = page(target.fileName());
                EXPECT_TRUE(other.anchors.contains(url.fragment(QUrl::FullyDecoded))) << where << ": no such anchor";
            }
            for (const QString& l : helpLanguages()) {
                if (target.fileName() == pageName(l))
                    languagesLinked << l;
            }
        }
        // Each page leads to the others, for a reader whose language is not the window's.
        for (const QString& other : helpLanguages()) {
            if (other != language) {
                EXPECT_TRUE(languagesLinked.contains(other)) << name.toStdString() << " lacks " << other.toStdString();
            }
        }
    }
    // The same anchors in every language: a section missing from one translation shows here.
    const QSet<QString> reference = page(pageName(helpLanguages().first())).anchors;
    for (const QString& language : helpLanguages())
        EXPECT_EQ(page(pageName(language)).anchors, reference) << language.toStdString();

    // The shared style sheet pulls nothing in either.
    QFile css(help(QStringLiteral("olmprintserver.css")));
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    const QString style = QString::fromUtf8(css.readAll());
    EXPECT_FALSE(style.contains(QLatin1String("url("), Qt::CaseInsensitive));
    EXPECT_FALSE(style.contains(QLatin1String("@import"), Qt::CaseInsensitive));
}

// Every menu and page of the main window, by the caption the window shows in that
// language, and the purge, the service, CUPS job privacy and troubleshooting sections.
TEST_F(HelpPagesTest, EachPageDescribesEveryMenuAndPageUnderTheCaptionsOfItsLanguage)
{
    static const QStringList menuItems { QStringLiteral("Arquivo1"), QStringLiteral("PropriedadedasImpressoras1"),
        QStringLiteral("Impressoras1"), QStringLiteral("IniciarcomoServio1"), QStringLiteral("RemoverServio1"),
        QStringLiteral("Sair1"), QStringLiteral("Ferramenta1"), QStringLiteral("ManutenodaBase1"),
        QStringLiteral("OlmPrintMonitor1"), QStringLiteral("Configurao1"), QStringLiteral("AtivaPermisso1"),
        QStringLiteral("Relatrios1"), QStringLiteral("ImpressoporUsurios1"), QStringLiteral("ImpressoporUsurioResumo1"),
        QStringLiteral("ImpressoporSetor1"), QStringLiteral("ImpressoporSetorResumo1"),
        QStringLiteral("ImpressoporProjetos1"), QStringLiteral("ImpressoporProjetosResumo1"),
        QStringLiteral("SintticoporImpressoraUsurios1"), QStringLiteral("SintticoporImpressoras1"),
        QStringLiteral("Idioma1"), QStringLiteral("PortugusBrasilBR1"), QStringLiteral("InglsEN1"),
        QStringLiteral("EspanholES1"), QStringLiteral("Ajuda1"), QStringLiteral("Ajuda2"),
        QStringLiteral("SobreoSistema1"), QStringLiteral("CategoryPanel2"), QStringLiteral("CategoryPanel3") };
    static const QStringList sections { QStringLiteral("jobs-day"), QStringLiteral("jobs-user"),
        QStringLiteral("jobs-period"), QStringLiteral("master-data"), QStringLiteral("costs"), QStringLiteral("charts"),
        QStringLiteral("export"), QStringLiteral("printers"), QStringLiteral("purge"), QStringLiteral("reports"),
        QStringLiteral("settings"), QStringLiteral("service"), QStringLiteral("monitor"),
        QStringLiteral("cups-privacy"), QStringLiteral("troubleshooting") };
    for (const QString& language : helpLanguages()) {
        const ParsedPage page = parse(help(pageName(language)));
        ASSERT_TRUE(page.parsed);
        // The captions as the window's language file and the message file give them.
        const QString form = QStringLiteral(OLM_SOURCE_DIR "/data/language/") + language + "/frmOPSPrincipal.lpu";
        QStringList captions;
        for (const QString& item : menuItems)
            captions << ReadIniValue(form, QStringLiteral("frmOPSPrincipal"), item + QStringLiteral(".Caption"));
        const QString messages = QStringLiteral(OLM_SOURCE_DIR "/data/language/Default_") + language + ".lpu";
        for (int n = 1; n <= 5; ++n)
            captions << ReadIniValue(
                messages, QStringLiteral("Principal"), QStringLiteral("TreeView1.Items%1.Text").arg(n));
        for (const QString& caption : captions) {
            ASSERT_FALSE(caption.trimmed().isEmpty()) << language.toStdString();
            EXPECT_TRUE(page.text.contains(caption.simplified()))
                << language.toStdString() << ": \"" << caption.toStdString() << "\" is not described";
        }
        for (const QString& section : sections)
            EXPECT_TRUE(page.anchors.contains(section))
                << language.toStdString() << " lacks #" << section.toStdString();
    }
}

// Every button, tab and check box of the dialogs an administrator meets, and their titles,
// by the captions the shipped form files give in that language: a page that names a
// control by an older or invented caption leaves the reader searching the window for it.
TEST_F(HelpPagesTest, EachPageNamesTheControlsOfTheDialogsAsTheyAreCaptioned)
{
    static const QStringList forms { QStringLiteral("frmLimpa"), QStringLiteral("frmImpressora"),
        QStringLiteral("frmPropriedadeImpressora"), QStringLiteral("frmConfiguracao"), QStringLiteral("frmPeriodo"),
        QStringLiteral("frmLogin") };
    static const QRegularExpression control(
        QStringLiteral("^(?:Button|BitBtn|btn|TabSheet|chk|DBCheckBox)\\w*\\.Caption$"));
    for (const QString& language : helpLanguages()) {
        const ParsedPage page = parse(help(pageName(language)));
        ASSERT_TRUE(page.parsed);
        for (const QString& form : forms) {
            const QString path = QStringLiteral(OLM_SOURCE_DIR "/data/language/%1/%2.lpu").arg(language, form);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
            int checked = 0;
            for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
                const qsizetype equals = line.indexOf(u'=');
                if (equals < 0)
                    continue;
                const QString key = line.left(equals).trimmed();
                if (key != form + QStringLiteral(".Caption") && !control.match(key).hasMatch())
                    continue;
                const QString caption = line.mid(equals + 1).simplified();
                ASSERT_FALSE(caption.isEmpty()) << path.toStdString() << ": " << key.toStdString();
                ++checked;
                EXPECT_TRUE(page.text.contains(caption))
                    << language.toStdString() << ": " << form.toStdString() << " " << key.toStdString() << " \""
                    << caption.toStdString() << "\" is not named";
            }
            // A form file read as empty would pass the loop above without a word.
            EXPECT_GE(checked, 3) << path.toStdString();
        }
    }
}

class HelpScreenshotTest : public HelpPagesTest, public ::testing::WithParamInterface<QString> { };

// A real browser draws each page (headless Chromium): the picture is there and shows more
// than an empty or unstyled page would. With OLM_SCREENSHOT_DIR set the pictures stay there
// for a person to look at.
TEST_P(HelpScreenshotTest, ChromiumDrawsThePage)
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ASSERT_FALSE(chromium.isEmpty()) << "chromium is missing (scripts/install-deps.sh installs it)";
    QTemporaryDir work;
    const QString keep = qEnvironmentVariable("OLM_SCREENSHOT_DIR");
    const QString png = QDir(keep.isEmpty() ? work.path() : keep).filePath("help_" + GetParam() + ".png");
    QFile::remove(png);
    // Tall enough for the whole page, so that the picture shows every section.
    const QSize window(1100, 14000);
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium,
        { QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
            QStringLiteral("--hide-scrollbars"), QStringLiteral("--no-first-run"),
            // Containers often give /dev/shm only a few megabytes; a tall page needs more.
            QStringLiteral("--disable-dev-shm-usage"),
            QStringLiteral("--user-data-dir=") + work.filePath(QStringLiteral("profile")),
            QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height()),
            QStringLiteral("--screenshot=") + png, QUrl::fromLocalFile(help(pageName(GetParam()))).toString() });
    // A hang guard, not a speed check.
    const bool finished = browser.waitForFinished(180000);
    if (!finished) {
        browser.kill();
        browser.waitForFinished();
    }
    const QString output = QString::fromLocal8Bit(browser.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    ASSERT_TRUE(QFileInfo::exists(png)) << output.toStdString();

    QImage image(png);
    ASSERT_FALSE(image.isNull()) << png.toStdString();
    EXPECT_EQ(image.size(), window);
    // The dark title band of the style sheet, text in several shades, and a page whose
    // lower part is written on too (a page cut short or unstyled fails one of these).
    image = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    int darkTopRows = 0;
    int rowsWithText = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int dark = 0;
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(line[x]);
            dark += qGray(line[x]) < 100;
        }
        if (y < 60 && dark > image.width() / 2)
            ++darkTopRows;
        if (y >= 60 && dark > 0)
            ++rowsWithText;
    }
    EXPECT_GT(colours.size(), 64);
    EXPECT_GT(darkTopRows, 30);
    EXPECT_GT(rowsWithText, image.height() / 4);
}

INSTANTIATE_TEST_SUITE_P(Languages, HelpScreenshotTest, ::testing::ValuesIn(helpLanguages()),
    [](const auto& info) { return info.param.toStdString(); });

} // namespace
} // namespace olm
