#include "engines.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // The user database of the tests: nss_wrapper serves their passwd and group files to
    // every lookup of this program and of the programs it starts (the private PostgreSQL
    // server). A preload takes effect at the start of a program only, so the program starts
    // itself again with it.
    const char* preload = std::getenv("LD_PRELOAD");
    if (!preload || std::strcmp(preload, OLM_NSS_WRAPPER) != 0) {
        setenv("LD_PRELOAD", OLM_NSS_WRAPPER, 1);
        setenv("NSS_WRAPPER_PASSWD", OLM_NSS_PASSWD, 1);
        setenv("NSS_WRAPPER_GROUP", OLM_NSS_GROUP, 1);
        execv("/proc/self/exe", argv);
        std::perror("accounts_tests: starting again with nss_wrapper");
        return 1;
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Stopped while the application object (and its process machinery) still exists.
    olm::test::stopSharedPostgres();
    return result;
}
