#include "engines.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return result;
}
