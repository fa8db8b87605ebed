#include "private_cupsd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef OLM_PRIVATE_CUPSD_SCRIPT
#error "OLM_PRIVATE_CUPSD_SCRIPT must name private-cupsd.sh"
#endif

namespace olm::test {

namespace {

// No helper program of a test may hang the test run.
constexpr auto CommandTimeout = std::chrono::seconds(60);

// True while the process runs; one that exited and is not reaped yet does not count.
bool alive(pid_t pid)
{
    if (pid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    auto paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

PrivateCupsd::PrivateCupsd()
    : PrivateCupsd(Options {})
{
}

PrivateCupsd::PrivateCupsd(Options options)
{
    if (geteuid() != 0)
        throw std::runtime_error("PrivateCupsd needs root: cupsd runs its children as lp");
    char pattern[] = "/tmp/olm-cupsd-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    m_folder = pattern;

    std::string out;
    int status = run({ "env", std::string("PRIVATE_CUPSD_HISTORY=") + (options.keepJobHistory ? "Yes" : "No"),
                         std::string("PRIVATE_CUPSD_JOB_FILES=") + (options.keepJobFiles ? "Yes" : "No"),
                         std::string("PRIVATE_CUPSD_PRIVATE_ACCESS=") + (options.stockPrivacy ? "default" : "all"),
                         std::string("PRIVATE_CUPSD_PRIVATE_VALUES=") + (options.stockPrivacy ? "default" : "none"),
                         OLM_PRIVATE_CUPSD_SCRIPT, "start", m_folder },
        &out);
    // The script prints NAME=VALUE lines, and its error text on failure.
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "CUPS_SERVER")
            m_server = value;
        else if (name == "CUPSD_SOCKET")
            m_socket = value;
        else if (name == "CUPSD_PORT")
            m_port = std::atoi(value.c_str());
        else if (name == "CUPSD_PID")
            m_cupsdPid = std::atoi(value.c_str());
        else if (name == "DBUS_PID")
            m_busPid = std::atoi(value.c_str());
        else if (name == "DBUS_SYSTEM_BUS_ADDRESS")
            m_busAddress = value;
    }
    if (status != 0 || m_cupsdPid <= 0 || m_busPid <= 0 || m_server.empty()) {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        throw std::runtime_error("private cupsd did not start: " + out);
    }

    m_jobStateTest = m_folder + "/job-state.test";
    std::ofstream(m_jobStateTest) << "{\n"
                                     "  NAME \"job-state\"\n"
                                     "  OPERATION Get-Job-Attributes\n"
                                     "  GROUP operation-attributes-tag\n"
                                     "  ATTR charset attributes-charset utf-8\n"
                                     "  ATTR naturalLanguage attributes-natural-language en\n"
                                     "  ATTR uri job-uri $uri\n"
                                     "  ATTR name requesting-user-name root\n"
                                     "  ATTR keyword requested-attributes job-state\n"
                                     "  STATUS successful-ok\n"
                                     "  DISPLAY job-state\n"
                                     "}\n";
}

PrivateCupsd::~PrivateCupsd()
{
    stop();
    if (!std::getenv("OLM_KEEP_PRIVATE_CUPSD")) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
}

void PrivateCupsd::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_frozen && m_cupsdPid > 0)
        kill(m_cupsdPid, SIGCONT);
    run({ OLM_PRIVATE_CUPSD_SCRIPT, "stop", m_folder });
    // The script waits for both; make sure, by pid, that neither is left running.
    for (pid_t pid : { m_cupsdPid, m_busPid }) {
        if (alive(pid))
            kill(pid, SIGKILL);
    }
}

void PrivateCupsd::restartCupsd()
{
    restart(false);
}

void PrivateCupsd::restartCupsdWithoutJobs()
{
    restart(true);
}

void PrivateCupsd::stopCupsd()
{
    if (m_stopped)
        return;
    thaw();
    run({ OLM_PRIVATE_CUPSD_SCRIPT, "stop-cupsd", m_folder });
    if (alive(m_cupsdPid))
        kill(m_cupsdPid, SIGKILL);
}

void PrivateCupsd::restart(bool withoutJobs)
{
    if (m_stopped)
        throw std::runtime_error("private cupsd is stopped");
    thaw();
    std::string out;
    std::vector<std::string> argv { OLM_PRIVATE_CUPSD_SCRIPT, "restart", m_folder };
    if (withoutJobs)
        argv.push_back("fresh");
    int status = run(argv, &out);
    auto at = out.find("CUPSD_PID=");
    if (status != 0 || at == std::string::npos)
        throw std::runtime_error("private cupsd did not come back: " + out);
    m_cupsdPid = std::atoi(out.c_str() + at + 10);
}

bool PrivateCupsd::running() const
{
    return !m_stopped && alive(m_cupsdPid);
}

void PrivateCupsd::freeze()
{
    if (!m_stopped && !m_frozen && kill(m_cupsdPid, SIGSTOP) == 0)
        m_frozen = true;
}

void PrivateCupsd::thaw()
{
    if (m_frozen && kill(m_cupsdPid, SIGCONT) == 0)
        m_frozen = false;
}

std::vector<std::pair<std::string, std::string>> PrivateCupsd::environment() const
{
    return { { "CUPS_SERVER", m_server }, { "DBUS_SYSTEM_BUS_ADDRESS", m_busAddress } };
}

void PrivateCupsd::addQueue(const std::string& name, int holdSeconds)
{
    runOrThrow({ "lpadmin", "-h", m_server, "-p", name, "-E", "-v", "holdsink:/" + std::to_string(holdSeconds) });
}

namespace {

// Written by hand for these tests: the three choices an office printer offers, from which
// cupsd derives the queue's media, sides and colour attributes.
const char kOfficeDriver[] = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "OLMTEST.PPD"
*Manufacturer: "Olm"
*Product: "(Office Duplex Color)"
*ModelName: "Olm Office Duplex Color"
*ShortNickName: "Olm Office Duplex Color"
*NickName: "Olm Office Duplex Color"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "20"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: Letter
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: Letter
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: Letter
*ImageableArea A4/A4: "18 18 577 824"
*ImageableArea Letter/Letter: "18 18 594 774"
*DefaultPaperDimension: Letter
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*OpenUI *Duplex/2-Sided Printing: PickOne
*OrderDependency: 20 AnySetup *Duplex
*DefaultDuplex: DuplexNoTumble
*Duplex None/Off: "<</Duplex false>>setpagedevice"
*Duplex DuplexNoTumble/Long Edge: "<</Duplex true/Tumble false>>setpagedevice"
*Duplex DuplexTumble/Short Edge: "<</Duplex true/Tumble true>>setpagedevice"
*CloseUI: *Duplex
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 30 AnySetup *ColorModel
*DefaultColorModel: Gray
*ColorModel Gray/Grayscale: "<</ProcessColorModel /DeviceGray>>setpagedevice"
*ColorModel RGB/Color: "<</ProcessColorModel /DeviceRGB>>setpagedevice"
*CloseUI: *ColorModel
*DefaultFont: Courier
*Font Courier: Standard "(002.004S)" Standard ROM
)ppd";

} // namespace

void PrivateCupsd::addDriverQueue(const std::string& name)
{
    const std::string ppd = m_folder + "/" + name + ".ppd";
    {
        std::ofstream out(ppd, std::ios::binary);
        out << kOfficeDriver;
        if (!out)
            throw std::runtime_error("cannot write " + ppd);
    }
    runOrThrow({ "lpadmin", "-h", m_server, "-p", name, "-E", "-v", "holdsink:/0", "-P", ppd });
}

std::map<int, double> PrivateCupsd::backendEnds() const
{
    std::map<int, double> ends;
    std::ifstream notes(m_folder + "/ended/jobs");
    for (std::string line; std::getline(notes, line);) {
        std::istringstream fields(line); // id, time, title
        int id = 0;
        double when = 0;
        if (fields >> id >> when)
            ends[id] = when;
    }
    return ends;
}

void PrivateCupsd::removeQueue(const std::string& name)
{
    runOrThrow({ "lpadmin", "-h", m_server, "-x", name });
}

void PrivateCupsd::lpadmin(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "lpadmin", "-h", m_server };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    runOrThrow(argv);
}

void PrivateCupsd::pauseQueue(const std::string& name)
{
    runOrThrow({ "cupsdisable", "-h", m_server, name });
}

void PrivateCupsd::resumeQueue(const std::string& name)
{
    runOrThrow({ "cupsenable", "-h", m_server, name });
}

int PrivateCupsd::submit(const std::string& queue, const std::string& file, const PrintOptions& options)
{
    std::vector<std::string> argv { "lp", "-h", m_server, "-d", queue };
    if (!options.m_title.empty())
        argv.insert(argv.end(), { "-t", options.m_title });
    if (!options.m_user.empty())
        argv.insert(argv.end(), { "-U", options.m_user });
    if (options.m_copies != 1)
        argv.insert(argv.end(), { "-n", std::to_string(options.m_copies) });
    if (options.m_priority > 0)
        argv.insert(argv.end(), { "-q", std::to_string(options.m_priority) });
    if (options.m_held)
        argv.insert(argv.end(), { "-H", "hold" });
    auto option = [&](const std::string& name, const std::string& value) {
        if (!value.empty())
            argv.insert(argv.end(), { "-o", name + "=" + value });
    };
    option("media", options.m_media);
    option("sides", options.m_sides);
    option("print-color-mode", options.m_colorMode);
    if (options.m_holdSeconds)
        option("hold-seconds", std::to_string(*options.m_holdSeconds));
    for (const auto& [name, value] : options.m_options)
        option(name, value);
    argv.push_back("--");
    argv.push_back(file);

    std::string out;
    runOrThrow(argv, &out);
    // "request id is Test1-5 (1 file(s))"
    auto marker = out.find("request id is ");
    auto dash = marker == std::string::npos ? std::string::npos : out.find(' ', marker + 14);
    if (dash != std::string::npos)
        dash = out.rfind('-', dash);
    int id = dash == std::string::npos ? 0 : std::atoi(out.c_str() + dash + 1);
    if (id <= 0)
        throw std::runtime_error("lp gave no job id: " + out);
    return id;
}

void PrivateCupsd::cancel(int jobId)
{
    runOrThrow({ "cancel", "-h", m_server, std::to_string(jobId) });
}

void PrivateCupsd::release(int jobId)
{
    runOrThrow({ "lp", "-h", m_server, "-i", std::to_string(jobId), "-H", "resume" });
}

std::string PrivateCupsd::jobState(int jobId)
{
    std::string out;
    std::string uri = "ipp://" + m_server + "/jobs/" + std::to_string(jobId);
    if (run({ "ipptool", "-c", uri, m_jobStateTest }, &out) != 0)
        return {};
    // CSV: a header line "job-state", then the value.
    auto newline = out.find('\n');
    return newline == std::string::npos ? std::string() : trimmed(out.substr(newline + 1));
}

bool PrivateCupsd::waitForJobState(int jobId, std::string_view state, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (jobState(jobId) == state)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PrivateCupsd::runOrThrow(const std::vector<std::string>& argv, std::string* out) const
{
    std::string text;
    int status = run(argv, &text);
    if (out)
        *out = text;
    if (status != 0)
        throw std::runtime_error(argv.front() + " failed (" + std::to_string(status) + "): " + text);
}

int PrivateCupsd::run(const std::vector<std::string>& argv, std::string* out) const
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + CommandTimeout;
    char buffer[4096];
    bool timedOut = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p { fds[0], POLLIN, 0 };
        int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    if (timedOut)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (out)
        *out = text;
    if (timedOut)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace olm::test
