#include "private_cupsd.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <pty.h>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using olm::test::PrintOptions;
using olm::test::PrivateCupsd;

namespace {

// Spoolcap installed as an installation lays it out, running on a pseudo terminal so that
// keys can be typed at it.
class InstalledSpoolcap {
public:
    // app: an application folder that outlives this collector (a successor is started in
    // it); empty: a scratch one of its own.
    explicit InstalledSpoolcap(const PrivateCupsd& cupsd, fs::path app = {})
        : m_ownsApp(app.empty())
    {
        if (app.empty()) {
            std::string pattern = (fs::temp_directory_path() / "olm-spoolcap-XXXXXX").string();
            app = ::mkdtemp(pattern.data());
        }
        m_app = app;
        fs::create_directories(m_app / "bin" / "x64");
        fs::create_directories(m_app / "jobs");
        if (!fs::exists(m_app / "bin" / "x64" / "Spoolcap"))
            fs::copy_file(OLM_SPOOLCAP, m_app / "bin" / "x64" / "Spoolcap");

        const auto env = cupsd.environment();
        const std::string socket = cupsd.socketPath();
        m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_pid == 0) {
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            // Over the local socket, as root: the collector may fetch the documents to count pages.
            ::setenv("CUPS_SERVER", socket.c_str(), 1);
            const auto exe = (m_app / "bin" / "x64" / "Spoolcap").string();
            ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_reader = std::thread([this] {
            char buffer[4096];
            for (;;) {
                auto n = ::read(m_master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                std::lock_guard lock(m_mutex);
                m_output.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }

    ~InstalledSpoolcap()
    {
        if (running()) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_master);
        m_reader.join();
        if (m_ownsApp)
            fs::remove_all(m_app);
    }

    // Ends it as the OOM killer or a crash would: no destructor, no last write.
    void kill9()
    {
        ::kill(m_pid, SIGKILL);
        waitForExit(std::chrono::seconds(10));
    }

    // What it printed; the terminal's CR before each LF is dropped.
    std::string output()
    {
        std::lock_guard lock(m_mutex);
        std::string text = m_output;
        std::erase(text, '\r');
        return text;
    }

    // Searches everything printed so far, so text that appeared before the call counts as well.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout)
    {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    void type(char key) { ASSERT_EQ(::write(m_master, &key, 1), 1); }
    void signal(int sig) { ::kill(m_pid, sig); }

    // The terminal is back in its ordinary line mode with echo.
    bool terminalRestored() const
    {
        // On Linux both ends of a pseudo terminal share one set of settings, so the test can read
        // from its own end what the program has set, even after it has exited.
        termios t {};
        return ::tcgetattr(m_master, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
    }

    bool running()
    {
        // The status can be collected only once. After that the process id may belong to another
        // process, so the result is remembered and waitpid isn't called again.
        if (m_exited)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_exited = true;
            m_status = status;
            return false;
        }
        return true;
    }

    // The exit code, once it ended within the timeout.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout)
    {
        // Three outcomes: the exit code, -1 for death by signal, or no value on timeout. A
        // comparison with 0 therefore accepts nothing but an ordinary, successful exit.
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (!running())
                return WIFEXITED(m_status) ? std::optional<int>(WEXITSTATUS(m_status)) : std::optional<int>(-1);
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    std::vector<std::string> records()
    {
        // Before the first job there may be no file; the text is then empty and so is the result.
        std::ifstream in(m_app / "jobs" / "spoolcap.spq", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string text = s.str();
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < text.size();) {
            auto end = text.find("\r\n", start);
            // A line without its CR LF is kept but marked, so half a record can't pass as a whole
            // one: "a|" CR LF "b" gives "a|" and "UNTERMINATED:b".
            if (end == std::string::npos) {
                lines.push_back("UNTERMINATED:" + text.substr(start));
                break;
            }
            lines.push_back(text.substr(start, end - start));
            start = end + 2;
        }
        return lines;
    }

private:
    fs::path m_app;
    bool m_ownsApp = true;
    pid_t m_pid = -1;
    int m_master = -1;
    std::thread m_reader;
    // Guards m_output, the one member that the reader thread changes.
    std::mutex m_mutex;
    std::string m_output;
    bool m_exited = false;
    int m_status = 0;
};

// Each bar closes a field, so "a|b|" gives two fields and no empty third one. Empty fields in the
// middle are kept, which leaves the positions right.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (auto bar = line.find('|'); bar != std::string::npos; bar = line.find('|', start)) {
        out.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    EXPECT_EQ(start, line.size()) << "the line must end with the separator: " << line;
    return out;
}

std::string hostName()
{
    // The array is zeroed and one byte is held back, so a long name that gets cut still ends with
    // a terminator.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

const std::string kPrompt = "\nPressione (P) para fechar o sistema...\n";

// Requests of one IPP operation that a private cupsd has logged (after answering them).
int requestsLogged(const PrivateCupsd& cupsd, const std::string& operation)
{
    // A log that doesn't exist yet counts as 0. The spaces around the operation stop it from
    // matching as part of a longer word.
    std::ifstream log(cupsd.folder() + "/log/access_log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find(" " + operation + " ") != std::string::npos;
    return count;
}

} // namespace

TEST(Spoolcap, RecordsRealJobsOnceEachAndEndsOnUpperCaseP)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 3);
    cupsd.addQueue("Test2", 3);
    fs::path workDir = fs::temp_directory_path() / ("olm-spoolcap-doc-" + std::to_string(::getpid()));
    fs::create_directories(workDir);
    fs::permissions(workDir, fs::perms::all);
    const auto ps = workDir / "labels.ps";
    {
        std::ofstream out(ps);
        out << "%!PS-Adobe-3.0\n%%Pages: 2\n%%EndComments\n%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
    }
    const fs::path pdf = fs::path(OLM_CUPS_TEST_DATA) / "three-pages.pdf";

    InstalledSpoolcap spoolcap(cupsd);
    ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();
    const auto startOutput = spoolcap.output();
    EXPECT_NE(startOutput.find("# OF PRINTERS (Local/Networked) INSTALLED ON YOUR MACHINE = 2\n"), std::string::npos);
    EXPECT_NE(startOutput.find("\nPrinter #1: Test1 \n\n"), std::string::npos);
    EXPECT_NE(startOutput.find("\nPrinter #2: Test2 \n\n"), std::string::npos);

    const int report = cupsd.submit("Test1", pdf.string(),
        PrintOptions()
            .title("Relatorio Mensal")
            .user("maria")
            .copies(2)
            .sides("two-sided-long-edge")
            .media("A4")
            .colorMode("color"));
    const int behind = cupsd.submit("Test1", ps.string(), PrintOptions().title("Na fila").user("ana"));
    const int labels = cupsd.submit("Test2", ps.string(), PrintOptions().title("Etiquetas").user("joao"));
    for (int id : { report, behind, labels })
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << "job " << id << ": " << cupsd.jobState(id);
    std::this_thread::sleep_for(500ms);

    const auto lines = spoolcap.records();
    ASSERT_EQ(lines.size(), 3u) << spoolcap.output();
    std::map<std::string, std::vector<std::string>> byId;
    for (const auto& line : lines) {
        auto f = fields(line);
        ASSERT_EQ(f.size(), 19u) << line;
        EXPECT_TRUE(byId.emplace(f[0], f).second) << "recorded twice: " << line;
    }
    // The job queued behind the first one is recorded after it, when it prints.
    EXPECT_EQ(fields(lines[0])[0], std::to_string(report));
    EXPECT_LT(
        std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(std::to_string(report) + "|"); }),
        std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(std::to_string(behind) + "|"); }));

    const auto& r = byId.at(std::to_string(report));
    const std::regex date(R"(\d\d/\d\d/\d{4})"), time(R"(\d\d:\d\d:\d\d)");
    EXPECT_EQ(r[1], "Test1");
    EXPECT_EQ(r[2], "\\\\" + hostName());
    EXPECT_EQ(r[3], "maria");
    EXPECT_EQ(r[4], "Relatorio Mensal");
    EXPECT_EQ(r[5], "maria");
    EXPECT_EQ(r[6], "application/pdf");
    EXPECT_EQ(r[7], "(null)");
    EXPECT_EQ(r[8], "olm-pages=document"); // where the page count came from
    EXPECT_EQ(r[9], "Local Raw Printer");
    EXPECT_EQ(r[10], "6"); // 3 pages, 2 copies
    EXPECT_EQ(r[11], std::to_string(fs::file_size(pdf)));
    EXPECT_TRUE(std::regex_match(r[12], date)) << r[12];
    EXPECT_TRUE(std::regex_match(r[13], time)) << r[13];
    EXPECT_EQ(r[14], "9");
    EXPECT_EQ(r[15], "2970");
    EXPECT_EQ(r[16], "2100");
    EXPECT_EQ(r[17], "S");
    EXPECT_EQ(r[18], "S");

    const auto& l = byId.at(std::to_string(labels));
    EXPECT_EQ(l[1], "Test2");
    EXPECT_EQ(l[3], "joao");
    EXPECT_EQ(l[4], "Etiquetas");
    EXPECT_EQ(l[6], "application/postscript");
    EXPECT_EQ(l[10], "2");
    EXPECT_EQ(l[17], "N");
    EXPECT_EQ(l[18], "N");
    EXPECT_EQ(byId.at(std::to_string(behind))[3], "ana");

    // Lower-case p and other keys leave it running; upper-case P ends it with exit code 0.
    spoolcap.type('p');
    spoolcap.type('x');
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(spoolcap.running());
    spoolcap.type('P');
    EXPECT_EQ(spoolcap.waitForExit(10s), std::optional<int>(0));
    fs::remove_all(workDir);
}

// Whoever prints chooses the title and the user name, and the collector may run by hand on
// an administrator's terminal: no escape sequence or control character of theirs reaches it.
TEST(Spoolcap, AJobsTextsReachTheTerminalWithoutTheirControlCharacters)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    const fs::path pdf = fs::path(OLM_CUPS_TEST_DATA) / "three-pages.pdf";
    InstalledSpoolcap spoolcap(cupsd);
    ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();

    const struct {
        std::string title;
        std::string user;
    } jobs[] = {
        { "retitle \x1b]0;owned\x07 clear \x1b[2J\x1b[H end", "ana" },
        // cupsd takes a user name with a control character for "anonymous".
        { "C1 CSI \u009b2J and DEL \x7f end", "\x1b[31mmallory" },
        { "jo\u00e3o \u00e7\u00e3o \u20ac end", "jo\u00e3o" },
    };
    std::vector<int> ids;
    for (const auto& job : jobs)
        ids.push_back(cupsd.submit("Q", pdf.string(), PrintOptions().title(job.title).user(job.user)));
    for (int id : ids)
        ASSERT_TRUE(cupsd.waitForJobState(id, "completed", 60s)) << "job " << id << ": " << cupsd.jobState(id);
    ASSERT_TRUE(spoolcap.waitForOutput("JobId           : " + std::to_string(ids.back()), 30s)) << spoolcap.output();
    std::this_thread::sleep_for(500ms);

    const std::string out = spoolcap.output();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // The terminal's own line ends are the only control characters (CR was dropped above).
        EXPECT_TRUE(c >= 0x20 || c == '\n' || c == '\t') << "control 0x" << std::hex << int(c) << " at " << i;
        EXPECT_NE(c, 0x7f) << "DEL at " << i;
        const auto next = i + 1 < out.size() ? static_cast<unsigned char>(out[i + 1]) : 0;
        EXPECT_FALSE(c == 0xc2 && next >= 0x80 && next <= 0x9f) << "C1 control at " << i;
    }
    // Letters stay letters; what was taken out is marked, the rest of the text is there.
    EXPECT_NE(out.find("jo\u00e3o \u00e7\u00e3o \u20ac end"), std::string::npos) << out;
    EXPECT_NE(out.find("C1 CSI ?2J and DEL ? end"), std::string::npos) << out;
    EXPECT_EQ(spoolcap.records().size(), std::size(jobs));
    spoolcap.type('P');
    EXPECT_EQ(spoolcap.waitForExit(10s), std::optional<int>(0));
}

// Asked to end from outside (the manager stops it so, or its terminal goes away), it ends as
// on P: exit code 0, its change subscription cancelled, the terminal restored.
TEST(Spoolcap, EndsCleanlyOnTerminationAndHangup)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Test1", 0);
    for (int sig : { SIGTERM, SIGHUP }) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGHUP");
        // The log keeps growing through both rounds, so each round compares with the counts taken
        // at its start. The second expects 2 where the first expected 1.
        const int created = requestsLogged(cupsd, "Create-Printer-Subscriptions");
        const int cancelled = requestsLogged(cupsd, "Cancel-Subscription");
        InstalledSpoolcap spoolcap(cupsd);
        ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();
        EXPECT_FALSE(spoolcap.terminalRestored()) << "keys are read one by one without echo";
        spoolcap.signal(sig);
        EXPECT_EQ(spoolcap.waitForExit(10s), std::optional<int>(0));
        EXPECT_TRUE(spoolcap.terminalRestored());
        EXPECT_EQ(requestsLogged(cupsd, "Create-Printer-Subscriptions"), created + 1);
        // cupsd writes the log entry after its answer, so the program may be gone before the entry
        // appears. The loop allows 40 times 50 ms, 2 seconds; the check after it also fails on a
        // second cancellation.
        for (int i = 0; i < 40 && requestsLogged(cupsd, "Cancel-Subscription") == cancelled; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(requestsLogged(cupsd, "Cancel-Subscription"), cancelled + 1);
    }
}

namespace {

// Scratch application folder shared by the collectors one test starts one after the other.
struct AppFolder {
    fs::path path;
    AppFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "olm-spoolcap-app-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
        fs::create_directories(path / "jobs");
    }
    ~AppFolder()
    {
        ::umount2((path / "jobs").c_str(), MNT_DETACH);
        fs::remove_all(path);
    }

    // Records by job title (ids start again when cupsd numbers its jobs afresh).
    std::map<std::string, int> titles() const
    {
        std::map<std::string, int> count;
        std::ifstream in(path / "jobs" / "spoolcap.spq", std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            auto f = fields(line.substr(0, line.size() - (line.ends_with("\r") ? 1 : 0)));
            if (f.size() == 19)
                ++count[f[4]];
            else
                ++count["MALFORMED:" + line];
        }
        return count;
    }
    std::string log() const
    {
        std::ifstream in(path / "jobs" / "spoolcap.log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

const fs::path kPdf = fs::path(OLM_CUPS_TEST_DATA) / "three-pages.pdf";

// Each title recorded exactly once, nothing else.
void expectEachOnce(const std::map<std::string, int>& records, const std::vector<std::string>& titles)
{
    for (const auto& title : titles)
        EXPECT_EQ(records.count(title) ? records.at(title) : 0, 1) << title;
    EXPECT_EQ(records.size(), titles.size());
}

bool waitForRecords(const AppFolder& app, std::size_t count, std::chrono::seconds timeout)
{
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        std::size_t total = 0;
        for (const auto& [title, n] : app.titles())
            total += static_cast<std::size_t>(n);
        if (total >= count)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

} // namespace

// Killed while jobs flow (SIGKILL: no last word) and started again, again and again: every
// job that printed is recorded once, also those that finished while no collector ran.
TEST(Spoolcap, KilledWhileJobsFlowAndStartedAgainRecordsEveryJobOnce)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Fast1", 0);
    cupsd.addQueue("Fast2", 0);
    AppFolder app;
    std::vector<std::string> titles;
    std::unique_ptr<InstalledSpoolcap> spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
    ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
    std::atomic<bool> done { false };
    std::thread jobs([&] {
        for (int i = 0; i < 48; ++i) {
            titles.push_back("flow " + std::to_string(i));
            cupsd.submit(i % 2 ? "Fast1" : "Fast2", kPdf.string(),
                PrintOptions().title(titles.back()).holdSeconds(i % 3 == 0 ? 1 : 0));
            std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * (i % 5)));
        }
        done = true;
    });
    const std::chrono::milliseconds downFor[] = { 0ms, 700ms, 1500ms };
    for (int round = 0; round < 3; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400 + 350 * round));
        spoolcap->kill9();
        std::this_thread::sleep_for(downFor[round]);
        spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
        ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
        EXPECT_NE(spoolcap->output().find("Going on after job"), std::string::npos) << spoolcap->output();
    }
    jobs.join();
    EXPECT_TRUE(waitForRecords(app, titles.size(), 60s));
    std::this_thread::sleep_for(1500ms); // a pass more: nothing comes twice
    spoolcap.reset();
    expectEachOnce(app.titles(), titles);
}

// The notifier processes cupsd runs for the subscriptions it holds: one per subscription
// until it is cancelled or its lease runs out.
int notifiersOf(pid_t cupsd)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // cupsd names the notifier by the subscription's recipient ("dbus://"): its program tells it.
        std::error_code error;
        const std::string program = fs::read_symlink(entry.path() / "exe", error).string();
        count += parent == cupsd && program.ends_with("/notifier/dbus");
    }
    return count;
}

std::string stateText(const AppFolder& app)
{
    std::ifstream in(app.path / "jobs" / "spoolcap.state", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A collector killed again and again leaves no subscription behind: its successor ends the
// one it held (its notifier with it), so cupsd runs one notifier for the collector at a time.
TEST(Spoolcap, KilledCollectorsLeaveNoSubscriptionBehind)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    AppFolder app;
    auto subscription = [&] {
        const std::string text = stateText(app);
        const auto at = text.find("\nsubscription ");
        return at == std::string::npos ? std::string() : text.substr(at + 14, text.find('\n', at + 1) - at - 14);
    };
    auto waitFor = [](auto pred, std::chrono::milliseconds timeout) {
        for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
            if (pred())
                return true;
            std::this_thread::sleep_for(50ms);
        }
        return pred();
    };
    std::vector<std::string> titles;
    std::string held;
    auto spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
        ASSERT_TRUE(waitFor([&] { return !subscription().empty() && subscription() != held; }, 10s)) << stateText(app);
        held = subscription();
        titles.push_back("round " + std::to_string(round));
        cupsd.submit("Q", kPdf.string(), PrintOptions().title(titles.back()).holdSeconds(0));
        ASSERT_TRUE(waitForRecords(app, titles.size(), 20s));
        spoolcap->kill9();
        spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
    }
    ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
    // cupsd starts a subscription's notifier at its first event.
    titles.push_back("last");
    cupsd.submit("Q", kPdf.string(), PrintOptions().title(titles.back()).holdSeconds(0));
    ASSERT_TRUE(waitForRecords(app, titles.size(), 20s));
    EXPECT_TRUE(waitFor([&] { return notifiersOf(cupsd.cupsdPid()) == 1; }, 10s))
        << notifiersOf(cupsd.cupsdPid()) << " notifiers after 5 kills";
    // A clean end cancels its own.
    spoolcap->signal(SIGTERM);
    ASSERT_TRUE(spoolcap->waitForExit(10s));
    EXPECT_TRUE(waitFor([&] { return notifiersOf(cupsd.cupsdPid()) == 0; }, 10s)) << notifiersOf(cupsd.cupsdPid());
    expectEachOnce(app.titles(), titles);
}

// A queue added with lpadmin while the collector runs is watched at once: its jobs are
// recorded and the console (and the log) names it with the next printer number.
TEST(Spoolcap, AQueueAddedWhileItRunsIsWatched)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("First", 0);
    AppFolder app;
    InstalledSpoolcap spoolcap(cupsd, app.path);
    ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();
    cupsd.addQueue("Later", 0);
    std::vector<std::string> titles;
    for (int i = 0; i < 4; ++i) {
        titles.push_back("later " + std::to_string(i));
        cupsd.submit("Later", kPdf.string(), PrintOptions().title(titles.back()));
    }
    EXPECT_TRUE(waitForRecords(app, titles.size(), 30s)) << spoolcap.output();
    EXPECT_NE(spoolcap.output().find("\nPrinter #2: Later \n"), std::string::npos) << spoolcap.output();
    EXPECT_NE(app.log().find(" Printer #2: Later \n"), std::string::npos) << app.log();
    expectEachOnce(app.titles(), titles);
}

// cupsd comes back without its jobs and numbers them from 1 again, once while the collector
// runs and once while none runs: every job is recorded once.
TEST(Spoolcap, CupsdNumberingItsJobsAfreshIsFollowed)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    AppFolder app;
    std::vector<std::string> titles;
    auto submit = [&](int count, const std::string& label) {
        for (int i = 0; i < count; ++i) {
            titles.push_back(label + " " + std::to_string(i));
            cupsd.submit("Q", kPdf.string(), PrintOptions().title(titles.back()));
        }
    };
    // cupsd's clock counts seconds: a job made afresh in the very second of the newest job
    // seen, under an id seen in that second, cannot be told from it. A real crash and
    // restart of cupsd takes longer than that; here the next second is waited for.
    auto nextSecond = [] {
        const auto now = std::time(nullptr);
        while (std::time(nullptr) <= now)
            std::this_thread::sleep_for(20ms);
    };
    auto spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
    ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
    submit(6, "before");
    ASSERT_TRUE(waitForRecords(app, titles.size(), 30s)) << spoolcap->output();
    nextSecond();
    cupsd.restartCupsdWithoutJobs();
    submit(3, "afresh while running");
    ASSERT_TRUE(waitForRecords(app, titles.size(), 30s)) << spoolcap->output();
    EXPECT_NE(spoolcap->output().find("numbers its jobs afresh"), std::string::npos) << spoolcap->output();

    spoolcap->kill9();
    nextSecond();
    cupsd.restartCupsdWithoutJobs();
    submit(2, "afresh while down");
    spoolcap = std::make_unique<InstalledSpoolcap>(cupsd, app.path);
    ASSERT_TRUE(spoolcap->waitForOutput(kPrompt, 30s)) << spoolcap->output();
    EXPECT_TRUE(waitForRecords(app, titles.size(), 30s)) << spoolcap->output();
    std::this_thread::sleep_for(1500ms);
    spoolcap.reset();
    expectEachOnce(app.titles(), titles);
}

// A full jobs folder: the records wait in memory (the console says so once) and are written
// when space comes back; none is lost, none doubled, no half line left.
TEST(Spoolcap, AFullJobsFolderLosesNoRecord)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    AppFolder app;
    const auto jobs = app.path / "jobs";
    ASSERT_EQ(::mount("tmpfs", jobs.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
    InstalledSpoolcap spoolcap(cupsd, app.path);
    ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();
    std::vector<std::string> titles;
    titles.push_back("before full");
    cupsd.submit("Q", kPdf.string(), PrintOptions().title(titles.back()));
    ASSERT_TRUE(waitForRecords(app, 1, 30s)) << spoolcap.output();

    {
        std::ofstream filler(jobs / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()))
            ;
    }
    for (int i = 0; i < 5; ++i) {
        titles.push_back("while full " + std::to_string(i));
        cupsd.submit("Q", kPdf.string(), PrintOptions().title(titles.back()));
    }
    EXPECT_TRUE(spoolcap.waitForOutput("Erro na abertura do arquivo", 30s)) << spoolcap.output();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(app.titles().size(), 1u);
    fs::remove(jobs / "filler");
    EXPECT_TRUE(waitForRecords(app, titles.size(), 30s)) << spoolcap.output();
    EXPECT_TRUE(spoolcap.waitForOutput("can be written again", 10s)) << spoolcap.output();
    const auto out = spoolcap.output();
    const auto said = out.find("Erro na abertura do arquivo");
    EXPECT_EQ(out.find("Erro na abertura do arquivo", said + 1), std::string::npos) << "said once: " << out;
    expectEachOnce(app.titles(), titles);
}

namespace {

constexpr uid_t kMember = 4242;
constexpr gid_t kGroup = 4242;

// Runs a program as a member of the installation's group (a numeric account, made by
// setpriv only); its exit code.
int asMember(const std::vector<std::string>& command)
{
    std::vector<std::string> args { "setpriv", "--reuid=" + std::to_string(kMember),
        "--regid=" + std::to_string(kGroup), "--groups=" + std::to_string(kGroup) };
    args.insert(args.end(), command.begin(), command.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A file as it stood: what a planted link must never change.
struct Untouched {
    fs::path path;
    std::string bytes;
    struct stat st { };
    explicit Untouched(fs::path p)
        : path(std::move(p))
        , bytes(contentOf(path))
    {
        if (::lstat(path.c_str(), &st) != 0)
            st = {};
    }
    bool still() const
    {
        struct stat now { };
        if (::lstat(path.c_str(), &now) != 0)
            return st.st_ino == 0; // a name that was free stays free
        return contentOf(path) == bytes && now.st_size == st.st_size && now.st_mode == st.st_mode
            && now.st_uid == st.st_uid && now.st_mtim.tv_sec == st.st_mtim.tv_sec
            && now.st_mtim.tv_nsec == st.st_mtim.tv_nsec;
    }
};

} // namespace

// The root collector and a member of the group who plants links in jobs/: a symbolic link to
// a root-only file, or a hard link to a file of the member's own (all the kernel lets a
// member link). The target is never written, the collector says which file it refused, and
// the job is recorded once the link is gone.
TEST(Spoolcap, LinksPlantedInTheJobsFolderAreNeverFollowed)
{
    PrivateCupsd cupsd;
    cupsd.addQueue("Q", 0);
    std::string pattern = (fs::temp_directory_path() / "olm-targets-XXXXXX").string();
    const fs::path targets = ::mkdtemp(pattern.data());
    const fs::path rootOnly = targets / "root-only";
    std::ofstream(rootOnly) << "root only\n";
    fs::permissions(rootOnly, fs::perms::owner_read | fs::perms::owner_write);
    const fs::path memberFolder = targets / "member";
    fs::create_directories(memberFolder);
    const fs::path membersOwn = memberFolder / "own";
    std::ofstream(membersOwn) << "the member's own file\n";
    ASSERT_EQ(::chown(memberFolder.c_str(), kMember, kGroup), 0);
    ASSERT_EQ(::chown(membersOwn.c_str(), kMember, kGroup), 0);
    ::chmod(targets.c_str(), 0755);

    // Where a followed link would make root create a file.
    const fs::path nowhere = targets / "made-by-root";
    const struct {
        const char* name;
        bool hard;
        const char* said; // what the collector says of the refused file; empty: it puts it aside silently
        bool toNowhere = false;
    } cases[] = {
        { "spoolcap.spq", false, "it is a symbolic link" },
        { "spoolcap.spq", false, "it is a symbolic link", true },
        { "spoolcap.log", false, "", true },
        { "spoolcap.spq", true, "it has 2 names (a hard link" },
        { "spoolcap.state", false, "cannot be read (it is a symbolic link" },
        { "spoolcap.state", true, "cannot be read (it has 2 names" },
        { "spoolcap.state.new", false, "" },
        { "spoolcap.state.new", true, "" },
        { "spoolcap.log", false, "" },
        { "spoolcap.log", true, "" },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hard    ? "a hard link at "
                             : c.toNowhere ? "a link to nowhere at "
                                           : "a symbolic link at ")
            + c.name);
        AppFolder app;
        const fs::path jobs = app.path / "jobs";
        ::chmod(app.path.c_str(), 0755);
        ASSERT_EQ(::chown(jobs.c_str(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(jobs.c_str(), 02770), 0);
        const fs::path target = c.hard ? membersOwn : c.toNowhere ? nowhere : rootOnly;
        const Untouched before(target);
        const fs::path planted = jobs / c.name;
        ASSERT_EQ(asMember({ "ln", c.hard ? "-f" : "-sf", target.string(), planted.string() }), 0);

        InstalledSpoolcap spoolcap(cupsd, app.path);
        ASSERT_TRUE(spoolcap.waitForOutput(kPrompt, 30s)) << spoolcap.output();
        const std::string title = "planted " + std::to_string(++n);
        cupsd.submit("Q", kPdf.string(), PrintOptions().title(title));
        if (std::string(c.name) == "spoolcap.spq") {
            EXPECT_TRUE(spoolcap.waitForOutput("Erro na abertura do arquivo " + planted.string() + ": " + c.said, 30s))
                << spoolcap.output();
            EXPECT_TRUE(before.still()) << "the target was touched";
            // The record waited; once the link is gone it is written.
            ASSERT_EQ(asMember({ "rm", planted.string() }), 0);
        } else if (*c.said) {
            EXPECT_NE(spoolcap.output().find(planted.string() + " " + c.said), std::string::npos) << spoolcap.output();
        }
        EXPECT_TRUE(waitForRecords(app, 1, 30s)) << spoolcap.output();
        expectEachOnce(app.titles(), { title });
        // The collector writes its state and log after the record.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(before.still()) << "the target was touched";
    }
    fs::remove_all(targets);
}
