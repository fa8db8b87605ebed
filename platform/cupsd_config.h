#pragma once

// What the local cupsd's configuration costs the accounting, read from its cupsd.conf: the
// logic is plain text work (testable with snippets); reading the file of the scheduler this
// machine prints through is the platform's part (nothing to read on Windows).

#include <optional>
#include <string>

namespace olm {

struct CupsdFindings {
    // PreserveJobFiles No (or a time of 0): a job's document is deleted when the job ends,
    // often before a raw queue's pages could be counted.
    bool jobFilesDeleted = false;
    // The print operations of the default policy are not authenticated: cupsd takes the user
    // name a client claims (lp -U root charges root).
    bool clientsNameThemselves = false;
};

// The findings for the text of a cupsd.conf. The print operations count as authenticated only
// when the <Limit> that covers each of Create-Job, Print-Job and Print-URI in the default
// policy (DefaultPolicy, else "default"; the operation's own <Limit>, else <Limit All>), or the
// <Location> of /printers (else /), has an AuthType other than None (Default standing for
// DefaultAuthType, itself Basic when absent) together with a Require line: without an
// AuthType, cupsd takes a Require to mean the claimed name.
CupsdFindings checkCupsdConfig(const std::string& text);

// The configuration of the scheduler this machine's CUPS client setting names, when that one
// runs here (its domain socket or a loopback address): asked from cupsd itself, else read from
// /etc/cups/cupsd.conf for the stock scheduler. nullopt, with the reason in *why, when it
// cannot be read (another machine's scheduler, no permission, no CUPS).
std::optional<std::string> readLocalCupsdConfig(std::string* why);

} // namespace olm
