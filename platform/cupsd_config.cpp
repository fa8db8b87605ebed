#include "cupsd_config.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace olm {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The access rules of one <Limit> or <Location>.
struct Rules {
    std::string authType; // lower case; empty when the section names none
    bool require = false;
};

bool isNo(const std::string& value)
{
    const std::string v = lower(value);
    return v == "no" || v == "off" || v == "false" || v == "0" || v == "0s" || v == "0m" || v == "0h" || v == "0d"
        || v == "0w";
}

} // namespace

CupsdFindings checkCupsdConfig(const std::string& text)
{
    std::string defaultAuthType = "basic";
    std::string defaultPolicy = "default";
    std::string preserveJobFiles;
    // policy name -> operation (lower case, "all" for <Limit All>) -> rules
    std::map<std::string, std::map<std::string, Rules>> policies;
    std::map<std::string, Rules> locations; // path -> rules

    std::string policy; // the open <Policy>, lower case
    std::vector<std::string> limitOps; // the open <Limit>'s operations
    std::string location; // the open <Location>
    bool inLocation = false;
    Rules current;

    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '<') {
            std::string tag
                = line.substr(1, line.find('>') == std::string::npos ? line.size() - 1 : line.find('>') - 1);
            const auto parts = words(tag);
            if (parts.empty())
                continue;
            const std::string name = lower(parts[0]);
            if (name == "policy") {
                policy = parts.size() > 1 ? lower(parts[1]) : std::string();
            } else if (name == "/policy") {
                policy.clear();
            } else if (name == "limit" || name == "limitexcept") {
                limitOps.clear();
                // A <LimitExcept> covers every operation but those named: the print
                // operations are only ever excluded by name, so it stands for All.
                if (name == "limitexcept")
                    limitOps.push_back("all");
                else
                    for (std::size_t i = 1; i < parts.size(); ++i)
                        limitOps.push_back(lower(parts[i]));
                current = {};
            } else if (name == "/limit" || name == "/limitexcept") {
                if (!policy.empty()) {
                    for (const auto& op : limitOps)
                        policies[policy][op] = current;
                } else if (inLocation) {
                    // A <Limit> of HTTP methods inside a <Location>: the IPP requests are POSTs.
                    if (std::find(limitOps.begin(), limitOps.end(), "post") != limitOps.end()
                        || std::find(limitOps.begin(), limitOps.end(), "all") != limitOps.end())
                        locations[location] = current;
                }
                limitOps.clear();
                current = {};
            } else if (name == "location") {
                inLocation = true;
                location = parts.size() > 1 ? parts[1] : std::string("/");
                current = {};
            } else if (name == "/location") {
                if (!locations.count(location))
                    locations[location] = current;
                inLocation = false;
                current = {};
            }
            continue;
        }
        const auto parts = words(line);
        const std::string directive = lower(parts[0]);
        const std::string value = parts.size() > 1 ? parts[1] : std::string();
        const bool inSection = !limitOps.empty() || inLocation;
        if (inSection) {
            if (directive == "authtype")
                current.authType = lower(value);
            else if (directive == "require")
                current.require = true;
            continue;
        }
        if (!policy.empty())
            continue;
        if (directive == "defaultauthtype")
            defaultAuthType = lower(value);
        else if (directive == "defaultpolicy")
            defaultPolicy = lower(value);
        else if (directive == "preservejobfiles")
            preserveJobFiles = value;
    }

    const auto authenticates = [&](const Rules& rules) {
        if (!rules.require || rules.authType.empty())
            return false;
        const std::string type = rules.authType == "default" ? defaultAuthType : rules.authType;
        return type != "none";
    };

    CupsdFindings findings;
    findings.jobFilesDeleted = !preserveJobFiles.empty() && isNo(preserveJobFiles);

    // Every request must pass the location's rules first: one that authenticates every print
    // request is enough.
    const auto printers = locations.count("/printers") ? locations.find("/printers") : locations.find("/");
    if (printers != locations.end() && authenticates(printers->second))
        return findings;
    const auto& ops = policies[defaultPolicy];
    for (const char* op : { "create-job", "print-job", "print-uri" }) {
        auto rules = ops.find(op);
        if (rules == ops.end())
            rules = ops.find("all");
        if (rules == ops.end() || !authenticates(rules->second)) {
            findings.clientsNameThemselves = true;
            break;
        }
    }
    return findings;
}

} // namespace olm
