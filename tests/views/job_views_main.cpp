#include "engines.h"
#include "language_context.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Offscreen also when the test list is asked for, which runs without CTest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("OlmPrintServer"));
    // The shipped message files, read where they live in the source tree.
    olm::i18n::setAppFolder(QStringLiteral(OLM_SOURCE_DATA_DIR));
    olm::i18n::setLanguage(QStringLiteral("pt_BR"));
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    olm::test::stopSharedPostgres();
    return result;
}
