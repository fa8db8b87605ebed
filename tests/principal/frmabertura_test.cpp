#include "frmabertura.h"
#include "modal.h"

#include <QLabel>
#include <cstdlib>
#include <gtest/gtest.h>

namespace olm {
namespace {

TEST(Splash, ShowsTheLanguagesLoadingTextAndGrowsItInSixSteps)
{
    struct Case {
        const char* language;
        const char* text;
    };
    const Case cases[] = { { "pt_BR", "Carregando sistema" }, { "en", "Loading system" }, { "es", "Cargando systema" },
        { "EN", "Loading system" }, { "", "Loading system" } };
    for (const auto& c : cases) {
        TfrmAbertura splash;
        EXPECT_EQ(splash.objectName(), "frmAbertura");
        EXPECT_EQ(splash.size(), QSize(409, 200));
        splash.FormShow(QString::fromLatin1(c.language));
        EXPECT_EQ(splash.loadingText(), QString::fromUtf8(c.text)) << c.language;
    }
    TfrmAbertura splash;
    splash.FormShow(QStringLiteral("pt_BR"));
    splash.show();
    for (int i = 0; i < 6; ++i)
        splash.step();
    EXPECT_EQ(splash.loadingText(), "Carregando sistema . . . . . .");
    test::saveScreenshot(&splash, QStringLiteral("frmAbertura"));
}

} // namespace
} // namespace olm
