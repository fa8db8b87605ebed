// How the service scripts get administrator rights, for every kind of machine, and the
// pieces of a CUPS web address.

#include "cups_mapping.h"
#include "elevation.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

namespace olm {
namespace {

struct PlanCase {
    const char* name;
    ElevationFacts facts;
    ElevationKind kind;
    std::vector<std::string> argv;
    std::vector<int> refusals;
    std::string askpass; // SUDO_ASKPASS given to the launch, if any
};

TEST(ElevationPlan, UsesTheFirstWayTheSessionHasAndNeverATerminal)
{
    const std::filesystem::path script = "/opt/Olm Print/bin/x64/Service-Intall.sh";
    const std::string s = script.string();
    const PlanCase cases[] = {
        { "root", { true, "/usr/bin/pkexec", "/usr/bin/sudo", "/usr/bin/ssh-askpass", "/usr/bin/setsid" },
            ElevationKind::AlreadyPrivileged, { s }, {}, "" },
        { "pkexec in a session of its own", { false, "/usr/bin/pkexec", "/usr/bin/sudo", "", "/usr/bin/setsid" },
            ElevationKind::Pkexec, { "/usr/bin/setsid", "--wait", "/usr/bin/pkexec", s }, { 126, 127 }, "" },
        { "pkexec without setsid", { false, "/usr/bin/pkexec", "", "", "" }, ElevationKind::Pkexec,
            { "/usr/bin/pkexec", s }, { 126, 127 }, "" },
        { "sudo with askpass", { false, "", "/usr/bin/sudo", "/usr/bin/ssh-askpass", "/usr/bin/setsid" },
            ElevationKind::SudoAskpass, { "/usr/bin/sudo", "-A", "--", s }, {}, "/usr/bin/ssh-askpass" },
        { "sudo without askpass", { false, "", "/usr/bin/sudo", "", "/usr/bin/setsid" }, ElevationKind::Unavailable, {},
            {}, "" },
        { "nothing", {}, ElevationKind::Unavailable, {}, {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ElevatedLaunch launch = planElevatedLaunch(script, c.facts);
        EXPECT_EQ(launch.kind, c.kind);
        EXPECT_EQ(launch.argv, c.argv);
        EXPECT_EQ(launch.refusalCodes, c.refusals);
        std::string askpass;
        for (const auto& [name, value] : launch.environment) {
            if (name == "SUDO_ASKPASS")
                askpass = value;
        }
        EXPECT_EQ(askpass, c.askpass);
        // Whatever the way, the administrator can be told what to type.
        EXPECT_EQ(launch.manualCommand, "sudo '/opt/Olm Print/bin/x64/Service-Intall.sh'");
    }
}

TEST(ElevationPlan, TheManualCommandSurvivesAQuoteInTheFolderName)
{
    const auto launch = planElevatedLaunch("/srv/it's here/Service-Remove.sh", ElevationFacts {});
    EXPECT_EQ(launch.manualCommand, "sudo '/srv/it'\\''s here/Service-Remove.sh'");
}

TEST(ElevationFacts, TakeTheSessionsAskpassOnlyWhenItIsAProgram)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("my-askpass");
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho secret\n");
    file.close();
    const char* saved = std::getenv("SUDO_ASKPASS");
    const std::string restore = saved ? saved : "";

    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("SUDO_ASKPASS", program.toLocal8Bit().constData(), 1);
    EXPECT_EQ(currentElevationFacts().askpass, program.toStdString());

    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_NE(currentElevationFacts().askpass, program.toStdString());

    if (saved)
        setenv("SUDO_ASKPASS", restore.c_str(), 1);
    else
        unsetenv("SUDO_ASKPASS");
}

TEST(CupsWebAddress, KeepsAnyQueueNameOneSegmentAndFindsTheServersWebInterface)
{
    EXPECT_EQ(cupsmap::percentEncodeSegment("Laser_A&B+1"), "Laser_A%26B%2B1");
    EXPECT_EQ(cupsmap::percentEncodeSegment("Recepção 2"), "Recep%C3%A7%C3%A3o%202");
    EXPECT_EQ(cupsmap::percentEncodeSegment("a-b.c_d~e"), "a-b.c_d~e");

    struct Case {
        const char* server;
        const char* web;
    };
    const Case cases[] = {
        { "127.0.0.1:6310", "http://127.0.0.1:6310" },
        { "printserver", "http://printserver:631" },
        { "[::1]:8631", "http://[::1]:8631" },
        { "/run/cups/cups.sock", "http://localhost:631" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(cupsmap::webInterfaceBase(cupsmap::parseServer(c.server, 631), 631), c.web) << c.server;
}

} // namespace
} // namespace olm
