#include "collector_state.h"

#include "durable_file.h"
#include "job_record.h"

#include <charconv>
#include <cstdio>

namespace olm {

namespace {

const char* const kMagic = "spoolcap-state 1";

// Queue names are one token: every byte that could split or end it is written as %XX.
std::string encode(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c <= 0x20 || c == '%' || c == 0x7f)
            out += formatText("%%%02X", c);
        else
            out += static_cast<char>(c);
    }
    return out.empty() ? std::string("%") : out; // "%" alone: the empty name
}

bool decode(std::string_view token, std::string& out)
{
    out.clear();
    if (token == "%")
        return true;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= token.size())
            return false;
        auto [end, ec] = std::from_chars(token.data() + i + 1, token.data() + i + 3, value, 16);
        if (ec != std::errc() || end != token.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    while (!line.empty()) {
        auto space = line.find(' ');
        if (space != 0)
            out.push_back(line.substr(0, space));
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    return out;
}

template <typename T> bool number(std::string_view text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

std::string recordPrefix(std::uint32_t jobId, const std::string& queue)
{
    return formatText("%lu|", static_cast<unsigned long>(jobId)) + recordText(queue) + "|";
}

std::string formatCollectorState(const CollectorState& state)
{
    std::string body = std::string(kMagic) + "\n";
    body += formatText("last-seen %lu %lld %lld\n", static_cast<unsigned long>(state.follower.lastSeen),
        static_cast<long long>(state.follower.lastSeenCreated), static_cast<long long>(state.follower.lastSeenAt));
    if (!state.follower.sameSecond.empty()) {
        body += "same-second";
        for (auto id : state.follower.sameSecond)
            body += formatText(" %lu", static_cast<unsigned long>(id));
        body += "\n";
    }
    for (const auto& [id, uuid] : state.follower.identities)
        body += formatText("identity %lu ", static_cast<unsigned long>(id)) + encode(uuid) + "\n";
    for (const auto& [id, queue] : state.follower.followed)
        body += formatText("followed %lu ", static_cast<unsigned long>(id)) + encode(queue) + "\n";
    if (!state.subscription.empty())
        body += "subscription " + encode(state.subscription) + "\n";
    for (const auto& intent : state.intents)
        body += formatText("intent %lu ", static_cast<unsigned long>(intent.jobId)) + encode(intent.queue) + "\n";
    body += formatText("checksum %08x\n", checksum32(body));
    return body;
}

bool parseCollectorState(std::string_view text, CollectorState& state, std::string& error)
{
    state = CollectorState {};
    const auto sumAt = text.rfind("checksum ");
    if (sumAt == std::string_view::npos || (sumAt != 0 && text[sumAt - 1] != '\n')) {
        error = "it has no checksum (cut short?)";
        return false;
    }
    const auto body = text.substr(0, sumAt);
    auto sumText = text.substr(sumAt + 9);
    if (!sumText.empty() && sumText.back() == '\n')
        sumText.remove_suffix(1);
    std::uint32_t sum = 0;
    auto [end, ec] = std::from_chars(sumText.data(), sumText.data() + sumText.size(), sum, 16);
    if (ec != std::errc() || end != sumText.data() + sumText.size() || sumText.size() != 8) {
        error = "its checksum line is damaged";
        return false;
    }
    if (sum != checksum32(body)) {
        error = "its checksum does not match (damaged)";
        return false;
    }
    bool magic = false, lastSeen = false;
    std::size_t lineNo = 0;
    for (std::size_t start = 0; start < body.size();) {
        auto stop = body.find('\n', start);
        if (stop == std::string_view::npos)
            stop = body.size();
        const auto line = body.substr(start, stop - start);
        start = stop + 1;
        ++lineNo;
        const auto w = words(line);
        auto bad = [&] {
            error = "line " + std::to_string(lineNo) + " is not understood";
            return false;
        };
        if (lineNo == 1) {
            if (line != kMagic) {
                error = "it is not a collector state of this version";
                return false;
            }
            magic = true;
            continue;
        }
        if (w.empty())
            return bad();
        if (w[0] == "last-seen") {
            if (w.size() != 4 || !number(w[1], state.follower.lastSeen) || !number(w[2], state.follower.lastSeenCreated)
                || !number(w[3], state.follower.lastSeenAt))
                return bad();
            lastSeen = true;
        } else if (w[0] == "same-second") {
            for (std::size_t i = 1; i < w.size(); ++i) {
                std::uint32_t id = 0;
                if (!number(w[i], id))
                    return bad();
                state.follower.sameSecond.insert(id);
            }
        } else if (w[0] == "subscription") {
            if (w.size() != 2 || !decode(w[1], state.subscription))
                return bad();
        } else if (w[0] == "identity") {
            std::uint32_t id = 0;
            std::string uuid;
            if (w.size() != 3 || !number(w[1], id) || id == 0 || !decode(w[2], uuid))
                return bad();
            if (!uuid.empty())
                state.follower.identities[id] = uuid;
        } else if (w[0] == "followed" || w[0] == "intent") {
            std::uint32_t id = 0;
            std::string queue;
            if (w.size() != 3 || !number(w[1], id) || id == 0 || !decode(w[2], queue))
                return bad();
            if (w[0] == "followed")
                state.follower.followed[id] = queue;
            else
                state.intents.push_back({ id, queue });
        } else {
            return bad();
        }
    }
    if (!magic || !lastSeen) {
        error = "it lacks its place in the job history";
        return false;
    }
    return true;
}

} // namespace olm
