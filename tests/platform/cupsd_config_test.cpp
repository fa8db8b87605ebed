// What a cupsd.conf costs the accounting, from snippets of it: documents deleted at a job's
// end, and print requests whose user name nobody checked. The authentication cases were
// measured on a private cupsd: "lp -U root" from another account is refused only when the
// print operations' <Limit> has both an AuthType other than None and a Require line.

#include "cupsd_config.h"

#include <gtest/gtest.h>

namespace {

// Debian's stock default policy, with the lines of the case put into its print <Limit>.
std::string stockPolicy(const std::string& printLimit, const std::string& head = "DefaultAuthType Basic\n")
{
    return head
        + "<Location />\n  Order allow,deny\n</Location>\n"
          "<Location /admin>\n  AuthType Default\n  Require user @SYSTEM\n</Location>\n"
          "<Policy default>\n  JobPrivateAccess default\n"
          "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
        + printLimit
        + "    Order deny,allow\n  </Limit>\n"
          "  <Limit Cancel-Job CUPS-Authenticate-Job>\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n"
          "  </Limit>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
}

TEST(CupsdConfig, PrintRequestsAreAuthenticatedOnlyWithAnAuthTypeAndARequire)
{
    struct Case {
        const char* what;
        std::string conf;
        bool nameThemselves;
    };
    const Case cases[] = {
        { "the stock policy", stockPolicy(""), true },
        { "AuthType Default and Require valid-user", stockPolicy("    AuthType Default\n    Require valid-user\n"),
            false },
        { "Require without AuthType takes the claimed name", stockPolicy("    Require valid-user\n"), true },
        { "AuthType without Require checks nobody", stockPolicy("    AuthType Default\n"), true },
        { "Default standing for DefaultAuthType None",
            stockPolicy("    AuthType Default\n    Require valid-user\n", "DefaultAuthType None\n"), true },
        { "an explicit AuthType Basic", stockPolicy("    AuthType Basic\n    Require user @SYSTEM\n"), false },
        { "AuthType None", stockPolicy("    AuthType None\n    Require valid-user\n"), true },
        { "letter case and comments", stockPolicy("    authtype default # local\n    REQUIRE valid-user\n"), false },
        { "a commented-out Require", stockPolicy("    AuthType Default\n    # Require valid-user\n"), true },
        { "no policy at all", "Listen /run/cups/cups.sock\n", true },
        { "only <Limit All> authenticates",
            "<Policy default>\n<Limit All>\nAuthType Default\nRequire valid-user\n</Limit>\n</Policy>\n", false },
        { "one print operation left open",
            "<Policy default>\n<Limit Create-Job Print-Job>\nAuthType Default\nRequire valid-user\n</Limit>\n"
            "<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n",
            true },
        { "another policy's limits do not count",
            "<Policy strict>\n<Limit All>\nAuthType Default\nRequire valid-user\n</Limit>\n</Policy>\n"
            "<Policy default>\n<Limit All>\n</Limit>\n</Policy>\n",
            true },
        { "DefaultPolicy names the one that counts",
            "DefaultPolicy strict\n<Policy strict>\n<Limit All>\nAuthType Default\nRequire valid-user\n</Limit>\n"
            "</Policy>\n<Policy default>\n<Limit All>\n</Limit>\n</Policy>\n",
            false },
        { "a location that authenticates every request",
            "<Location />\nAuthType Default\nRequire valid-user\n</Location>\n<Policy default>\n</Policy>\n", false },
        { "the /printers location decides over /",
            "<Location />\nAuthType Default\nRequire valid-user\n</Location>\n<Location /printers>\nOrder allow,deny\n"
            "</Location>\n",
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(olm::checkCupsdConfig(c.conf).clientsNameThemselves, c.nameThemselves) << c.conf;
    }
}

TEST(CupsdConfig, DocumentsDeletedAtTheJobsEndAreNoticed)
{
    const std::pair<const char*, bool> cases[] = {
        { "", false },
        { "PreserveJobFiles No\n", true },
        { "preservejobfiles off\n", true },
        { "PreserveJobFiles false # save disk\n", true },
        { "PreserveJobFiles 0\n", true },
        { "PreserveJobFiles Yes\n", false },
        { "PreserveJobFiles 86400\n", false },
        { "PreserveJobFiles 1h\n", false },
        { "# PreserveJobFiles No\n", false },
        { "PreserveJobHistory No\n", false },
        // Inside a policy it is no directive of the scheduler's.
        { "<Policy default>\nPreserveJobFiles No\n</Policy>\n", false },
    };
    for (const auto& [conf, deleted] : cases)
        EXPECT_EQ(olm::checkCupsdConfig(conf).jobFilesDeleted, deleted) << conf;
}

} // namespace
