#include "engines.h"
#include "olm_application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The tests never need a display; CTest's discovery runs this without its environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own application object, so that the tests see its error handling.
    olm::OlmApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return result;
}
