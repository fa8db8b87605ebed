// Starts a private X server and runs the tests on it, so that the window is drawn as a user
// sees it; the server is stopped by process id at the end. A missing Xvfb fails the run.

#include "frmolmprintmonitor.h"

#include <QApplication>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }

    // Xvfb picks a free display and writes its number to the descriptor it is given.
    int fds[2];
    if (::pipe(fds) != 0)
        return 2;
    QProcess xvfb;
    xvfb.setProgram(QStringLiteral("Xvfb"));
    xvfb.setArguments({ QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    xvfb.setStandardOutputFile(QProcess::nullDevice());
    xvfb.setStandardErrorFile(QProcess::nullDevice());
    xvfb.setChildProcessModifier([fd = fds[1]] { ::fcntl(fd, F_SETFD, 0); });
    xvfb.start();
    ::close(fds[1]);
    char number[16] = {};
    const auto got = xvfb.waitForStarted(10000) ? ::read(fds[0], number, sizeof number - 1) : -1;
    ::close(fds[0]);
    if (got <= 0) {
        std::fputs("monitor screenshot: Xvfb did not start (package xvfb)\n", stderr);
        return 2;
    }
    qputenv("DISPLAY", ":" + QByteArray(number).trimmed());
    qputenv("QT_QPA_PLATFORM", "xcb");

    int result = 0;
    {
        QApplication app(argc, argv);
        Q_INIT_RESOURCE(monitor);
        olm::applyCarbonStyle();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    xvfb.terminate();
    if (!xvfb.waitForFinished(5000))
        xvfb.kill();
    return result;
}
