// The about box offscreen: the version and release labels for one- and two-digit minor
// versions, the system line, the two links, and how it looks in each language.

#include "frmabout.h"
#include "funcoes.h"
#include "login_fixture.h"
#include "modal.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace olm {
namespace {

QString label(QWidget& box, const char* name)
{
    return box.findChild<QLabel*>(QLatin1String(name))->text();
}

TEST(AboutBox, VersionAndReleaseLabels)
{
    test::useSourceLanguageFiles();
    struct Case {
        const char* version;
        const char* versao;
    };
    for (const Case& c : { Case { "5.0.0.0", "Version: 5.0." }, Case { "5.10.0.0", "Version: 5.10" },
             Case { "5.0.0.2", "Version: 5.0." } }) {
        TfrmAbout box(nullptr, QString::fromLatin1(c.version), [](const QUrl&) {});
        // Opening it twice shows the same texts.
        for (int shown = 0; shown < 2; ++shown) {
            box.show();
            EXPECT_EQ(label(box, "lbVersao"), QString::fromLatin1(c.versao)) << c.version;
            EXPECT_EQ(label(box, "lbRelease"), QStringLiteral("Release: ") + QString::fromLatin1(c.version));
            box.hide();
        }
    }
    TfrmAbout running(nullptr, {}, [](const QUrl&) {});
    running.show();
    EXPECT_EQ(label(running, "lbRelease"), QStringLiteral("Release: ") + FileVersionText());
}

TEST(AboutBox, TheSystemLineNamesTheSystemAndItsWordSize)
{
    EXPECT_EQ(TfrmAbout::systemText(QStringLiteral("Debian GNU/Linux 12 (bookworm)"), true),
        QStringLiteral("Debian GNU/Linux 12 (bookworm) 64 bits"));
    EXPECT_EQ(TfrmAbout::systemText(QStringLiteral("Windows 10"), false), QStringLiteral("Windows 10 32 bits"));
    TfrmAbout box(nullptr, QStringLiteral("5.0.0.0"), [](const QUrl&) {});
    box.show();
    EXPECT_EQ(label(box, "lbWindows"), TfrmAbout::systemText(QSysInfo::prettyProductName(), IsWow64()));
}

TEST(AboutBox, TheLinksUnderlineUnderTheMouseAndOpenTheSiteAndAMail)
{
    QList<QUrl> opened;
    TfrmAbout box(nullptr, QStringLiteral("5.0.0.0"), [&](const QUrl& url) { opened << url; });
    box.show();
    for (const char* name : { "lbSite", "lbEmail" }) {
        auto* link = box.findChild<QLabel*>(QLatin1String(name));
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(link, &enter);
        EXPECT_TRUE(link->font().underline()) << name;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(link, &leave);
        EXPECT_FALSE(link->font().underline()) << name;
        QTest::mouseClick(link, Qt::LeftButton);
    }
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
    EXPECT_EQ(opened[1].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[1].path(), label(box, "lbEmail"));
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
}

TEST(AboutBox, EachLanguageTranslatesItsTitleAndButton)
{
    const std::tuple<const char*, const char*, const char*> expected[] = {
        { "pt_BR", "Sobre", "OK" },
        { "en", "About", "OK" },
        { "es", "Acerca de", "Aceptar" },
    };
    for (const auto& [language, title, ok] : expected) {
        test::useSourceLanguageFiles(QString::fromLatin1(language));
        TfrmAbout box(nullptr, QStringLiteral("5.0.0.2"), [](const QUrl&) {});
        box.show();
        EXPECT_EQ(box.windowTitle(), QString::fromUtf8(title));
        EXPECT_EQ(box.findChild<QPushButton*>(QStringLiteral("OKButton"))->text(), QString::fromUtf8(ok));
        test::saveScreenshot(&box, QStringLiteral("frmAbout_%1").arg(QLatin1String(language)));
    }
    test::useSourceLanguageFiles();
}

} // namespace
} // namespace olm
