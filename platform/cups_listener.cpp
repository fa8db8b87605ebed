#include "cups_listener.h"

#include "ipp_request.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <dbus/dbus.h>
#include <poll.h>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

namespace olm {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* NotifierPath = "/org/cups/cupsd/Notifier";
constexpr const char* NotifierInterface = "org.cups.cupsd.Notifier";
constexpr const char* SystemBusDefault = "unix:path=/run/dbus/system_bus_socket";
// Job ids named by signals are kept for the owner's gap reports; a bound keeps a listener
// whose owner never asks from growing.
constexpr std::size_t MaxSignalledJobs = 4096;

// Subscriptions are the server's: every request names it.
ipp::Ipp newRequest(ipp_op_t op)
{
    return ipp::printerRequest(op, ipp::ServerUri);
}

// A request on one subscription.
ipp::Ipp subscriptionRequest(ipp_op_t op, int subscriptionId)
{
    ipp::Ipp req = newRequest(op);
    ippAddInteger(req.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", subscriptionId);
    return req;
}

// The job of a signal of cupsd's notifier: arguments 3 (printer-name, a string), 7 (job-id),
// 8 (job-state), both unsigned 32-bit numbers, and 10 (job-name, a string).
bool jobOfSignal(DBusMessage* message, CupsChangeListener::JobSignal& job)
{
    DBusMessageIter it;
    if (!dbus_message_iter_init(message, &it))
        return false;
    bool havePrinter = false;
    auto text = [&](std::string& into) {
        const char* value = nullptr;
        dbus_message_iter_get_basic(&it, &value);
        if (value)
            into = value;
        return value != nullptr;
    };
    for (int index = 1; index <= 10; ++index) {
        const int type = dbus_message_iter_get_arg_type(&it);
        if (index == 3 && type == DBUS_TYPE_STRING) {
            havePrinter = text(job.printer);
        } else if ((index == 7 || index == 8) && type == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&it, &value);
            if (index == 7)
                job.jobId = value;
            else
                job.state = static_cast<int>(std::min<dbus_uint32_t>(value, 1000));
        } else if (index == 10 && type == DBUS_TYPE_STRING) {
            text(job.title);
        }
        if (index < 10 && !dbus_message_iter_next(&it))
            break;
    }
    return havePrinter && job.jobId != 0;
}

// The mark of one listener's subscriptions: a prefix that says whose they are and 96 random
// bits, well within notify-user-data's 63 octets.
std::string newMark()
{
    std::random_device random;
    std::string mark = "olm-spool:";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 24; ++i)
        mark += digits[random() & 15u];
    return mark;
}

} // namespace

CupsChangeListener::CupsChangeListener(Options options, SendRequest send)
    : m_options(std::move(options))
    , m_send(std::move(send))
    , m_mark(newMark())
{
    subscribe();
}

std::string CupsChangeListener::subscriptionHandle() const
{
    if (m_subscriptionId <= 0)
        return {};
    return std::to_string(m_subscriptionId) + ":" + m_mark;
}

bool CupsChangeListener::endLeftSubscription(const std::string& handle)
{
    const auto colon = handle.find(':');
    if (colon == std::string::npos)
        return false;
    int id = 0;
    auto [end, ec] = std::from_chars(handle.data(), handle.data() + colon, id);
    if (ec != std::errc() || end != handle.data() + colon || id <= 0 || id == m_subscriptionId)
        return false;
    const std::string mark = handle.substr(colon + 1);
    if (mark.empty() || mark == m_mark)
        return false;
    ipp::Ipp req = subscriptionRequest(IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, id);
    static const char* const wanted[] = { "notify-user-data", "notify-recipient-uri" };
    ipp::addKeywords(req.get(), "requested-attributes", wanted);
    ipp_status_t status = IPP_STATUS_OK;
    const ipp::Ipp response = m_send(std::move(req), status);
    if (!response)
        return false; // gone already (its lease ran out, or cupsd started afresh)
    bool ours = false;
    if (ipp_attribute_t* data = ippFindAttribute(response.get(), "notify-user-data", IPP_TAG_STRING)) {
        int length = 0;
        const void* bytes = ippGetOctetString(data, 0, &length);
        ours = bytes && length >= 0
            && std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length)) == mark;
    }
    if (!ours)
        return false;
    return m_send(subscriptionRequest(IPP_OP_CANCEL_SUBSCRIPTION, id), status) != nullptr;
}

CupsChangeListener::~CupsChangeListener()
{
    cancelSubscription();
    closeBus();
}

bool CupsChangeListener::active() const
{
    return m_bus && m_subscriptionId > 0 && !m_uncertain;
}

std::map<std::uint32_t, std::string> CupsChangeListener::takeSignalledJobs()
{
    return std::exchange(m_signalledJobs, {});
}

bool CupsChangeListener::subscribe()
{
    m_lastAttempt = Clock::now();
    // The bus is listened to before the subscription exists, so no signal of it is lost.
    if (!m_bus && !openBus())
        return false;
    return m_subscriptionId > 0 || createSubscription();
}

bool CupsChangeListener::openBus()
{
    std::string address = m_options.busAddress;
    if (address.empty()) {
        const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        address = env && *env ? env : SystemBusDefault;
    }
    DBusError err;
    dbus_error_init(&err);
    // A private connection of our own: the bus address is read now rather than cached for
    // the process, and closing it touches no one else's connection.
    DBusConnection* bus = dbus_connection_open_private(address.c_str(), &err);
    if (!bus) {
        dbus_error_free(&err);
        return false;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    auto fail = [&] {
        dbus_error_free(&err);
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
        return false;
    };
    if (!dbus_bus_register(bus, &err))
        return fail();
    std::string rule = std::string("type='signal',path='") + NotifierPath + "',interface='" + NotifierInterface + "'";
    dbus_bus_add_match(bus, rule.c_str(), &err);
    if (dbus_error_is_set(&err))
        return fail();
    m_bus = bus;
    return true;
}

void CupsChangeListener::closeBus()
{
    if (m_bus) {
        dbus_connection_close(m_bus);
        dbus_connection_unref(m_bus);
        m_bus = nullptr;
    }
}

bool CupsChangeListener::createSubscription()
{
    ipp::Ipp req = newRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
    ippAddString(req.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr, "dbus://");
    static const char* const events[]
        = { "job-created", "job-state-changed", "job-stopped", "job-completed", "job-progress" };
    ippAddStrings(req.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", m_options.jobProgress ? 5 : 4,
        nullptr, events);
    ippAddInteger(req.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
        static_cast<int>(m_options.lease.count()));
    ippAddOctetString(
        req.get(), IPP_TAG_SUBSCRIPTION, "notify-user-data", m_mark.data(), static_cast<int>(m_mark.size()));
    ipp_status_t status = IPP_STATUS_OK;
    const ipp::Ipp response = m_send(std::move(req), status);
    if (!response)
        return false;
    ipp_attribute_t* id = ippFindAttribute(response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
    m_subscriptionId = id ? ippGetInteger(id, 0) : 0;
    if (m_subscriptionId <= 0)
        return false;
    m_renewedAt = m_checkedAt = Clock::now();
    return true;
}

bool CupsChangeListener::renewSubscription()
{
    ipp::Ipp req = subscriptionRequest(IPP_OP_RENEW_SUBSCRIPTION, m_subscriptionId);
    ippAddInteger(req.get(), IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
        static_cast<int>(m_options.lease.count()));
    ipp_status_t status = IPP_STATUS_OK;
    if (m_send(std::move(req), status)) {
        m_renewedAt = m_checkedAt = Clock::now();
        return true;
    }
    if (status != IPP_STATUS_ERROR_NOT_FOUND)
        return false; // the server is unreachable: the subscription may still be there
    // The server forgot the subscription (restarted with a fresh state, or the lease ran
    // out): take a new one; events in between are lost, so look at once.
    m_subscriptionId = 0;
    m_uncertain = true;
    return createSubscription();
}

bool CupsChangeListener::checkSubscription()
{
    ipp::Ipp req = subscriptionRequest(IPP_OP_GET_SUBSCRIPTION_ATTRIBUTES, m_subscriptionId);
    static const char* const wanted[] = { "notify-subscription-id", "notify-user-data" };
    ipp::addKeywords(req.get(), "requested-attributes", wanted);
    ipp_status_t status = IPP_STATUS_OK;
    if (const ipp::Ipp response = m_send(std::move(req), status)) {
        // After a crash the server may hand the id out again, to another subscription.
        ipp_attribute_t* data = ippFindAttribute(response.get(), "notify-user-data", IPP_TAG_STRING);
        int length = 0;
        const void* bytes = data ? ippGetOctetString(data, 0, &length) : nullptr;
        const bool ours = bytes && static_cast<std::size_t>(length) == m_mark.size()
            && std::memcmp(bytes, m_mark.data(), m_mark.size()) == 0;
        if (ours) {
            m_checkedAt = Clock::now();
            return true;
        }
    } else if (status != IPP_STATUS_ERROR_NOT_FOUND) {
        return false; // unreachable: asked again
    }
    // Lost with a restarted server: a new one, and a look, since events in between are lost.
    m_subscriptionId = 0;
    m_uncertain = true;
    return createSubscription();
}

void CupsChangeListener::cancelSubscription()
{
    if (m_subscriptionId <= 0)
        return;
    ipp_status_t status = IPP_STATUS_OK;
    m_send(subscriptionRequest(IPP_OP_CANCEL_SUBSCRIPTION, m_subscriptionId), status);
    m_subscriptionId = 0;
}

void CupsChangeListener::announceFallback(const char* why)
{
    if (m_fallbackTold)
        return;
    m_fallbackTold = true;
    std::fprintf(stderr, "CUPS: no change notifications (%s); polling the queues instead\n", why);
}

bool CupsChangeListener::ensureNotifications(Clock::time_point now)
{
    if (m_bus && m_subscriptionId > 0) {
        const auto renewEvery = std::min<Clock::duration>(m_options.lease / 4, std::chrono::minutes(1));
        if (m_uncertain || m_checkOwed || now - m_renewedAt >= renewEvery) {
            if (m_checkOwed && now - m_lastAttempt < m_options.checkRetry)
                return false;
            m_lastAttempt = now;
            const bool owed = m_checkOwed;
            const bool renewed = renewSubscription();
            if (renewed && owed)
                m_uncertain = true; // the server is back: what happened meanwhile is unknown
            // A server that could not be asked keeps the doubt until it answers: it may have
            // come back without the subscription.
            m_checkOwed = !renewed && m_subscriptionId > 0;
            if (m_checkOwed)
                m_uncertain = true;
            return renewed;
        }
        return true;
    }
    if (now - m_lastAttempt < m_options.retryInterval)
        return false;
    if (!subscribe())
        return false;
    m_uncertain = true; // back after a failure: what happened meanwhile is unknown
    return true;
}

bool CupsChangeListener::drainSignals()
{
    bool changed = false;
    while (DBusMessage* message = dbus_connection_pop_message(m_bus)) {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_SIGNAL
            && dbus_message_has_interface(message, NotifierInterface) && dbus_message_has_path(message, NotifierPath)) {
            changed = true;
            m_checkedAt = Clock::now();
            JobSignal job;
            if (jobOfSignal(message, job)) {
                if (m_options.onJobSignalled)
                    m_options.onJobSignalled(job);
                if (m_signalledJobs.size() >= MaxSignalledJobs)
                    m_signalledJobs.erase(m_signalledJobs.begin());
                m_signalledJobs[job.jobId] = std::move(job.printer);
            }
        }
        dbus_message_unref(message);
    }
    return changed;
}

bool CupsChangeListener::wait(std::chrono::milliseconds timeout)
{
    // A wait "for ever" must not overflow the clock.
    timeout = std::min<std::chrono::milliseconds>(timeout, std::chrono::hours(24 * 365));
    const auto start = Clock::now();
    const auto deadline = start + timeout;

    if (!ensureNotifications(start)) {
        announceFallback(!m_bus ? "no D-Bus system bus" : "no subscription on the CUPS server");
        sleepUntil(deadline);
        // Nothing is signalled: the owner looks at its own fallback interval, not at every
        // wait (a wait is short where keys are read between two). A doubt (the server was
        // unreachable) still asks for a look.
        return std::exchange(m_uncertain, false) || woken();
    }
    if (m_uncertain) {
        m_uncertain = false;
        return true;
    }

    for (;;) {
        // Signals that came while nobody waited are queued on the connection: one look
        // answers for all of them.
        if (drainSignals())
            return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (Clock::now() - m_checkedAt < m_options.checkAfterSilence)
                return false;
            // A long silence: is the subscription still there?
            m_lastAttempt = Clock::now();
            if (!checkSubscription()) {
                m_checkOwed = m_subscriptionId > 0;
                m_uncertain = true;
                return true;
            }
            return std::exchange(m_uncertain, false);
        }
        if (m_options.wakeFd >= 0) {
            // Wait on the bus and on the owner's wake-up together; the bus is then read
            // without blocking.
            int busFd = -1;
            if (dbus_connection_get_unix_fd(m_bus, &busFd) && busFd >= 0) {
                pollfd fds[2] = { { busFd, POLLIN, 0 }, { m_options.wakeFd, POLLIN, 0 } };
                ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
                if (fds[1].revents & POLLIN)
                    return true;
                left = std::chrono::milliseconds(0);
            }
        }
        if (!dbus_connection_read_write(m_bus, static_cast<int>(std::min<long long>(left.count(), 1 << 30)))) {
            // The bus went away: poll until it can be had again.
            closeBus();
            m_uncertain = true;
            m_lastAttempt = Clock::now();
            announceFallback("the D-Bus connection was lost");
            sleepUntil(deadline);
            return true;
        }
        if (woken())
            return true;
    }
}

bool CupsChangeListener::woken() const
{
    if (m_options.wakeFd < 0)
        return false;
    pollfd fd { m_options.wakeFd, POLLIN, 0 };
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

void CupsChangeListener::sleepUntil(Clock::time_point deadline) const
{
    if (m_options.wakeFd < 0) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd fd { m_options.wakeFd, POLLIN, 0 };
        if (::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30))) > 0)
            return;
    }
}

} // namespace olm
