#include "printer_admin_cups.h"

#include "cups_mapping.h"
#include "ipp_request.h"

#include <cups/cups.h>

namespace olm {

namespace {

const char* const detailAttributes[] = {
    "printer-name",
    "printer-type",
    "printer-info",
    "printer-location",
    "printer-make-and-model",
    "device-uri",
    "printer-state",
    "printer-state-reasons",
    "printer-state-message",
    "printer-is-accepting-jobs",
    "printer-is-shared",
    "queued-job-count",
    "media-default",
    "media-supported",
    "sides-default",
    "sides-supported",
    "print-color-mode-default",
    "print-color-mode-supported",
};

// A server that asks for a password gets none: nobody is at a terminal to type it.
const char* noPassword(const char*, http_t*, const char*, const char*, void*)
{
    return nullptr;
}

int abortOnTimeout(http_t*, void*)
{
    return 0;
}

std::string first(ipp_t* response, const char* name)
{
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    return value ? value : std::string();
}

std::vector<std::string> all(ipp_t* response, const char* name)
{
    std::vector<std::string> values;
    if (ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
        for (int i = 0; i < ippGetCount(attr); ++i) {
            if (const char* value = ippGetString(attr, i, nullptr))
                values.emplace_back(value);
        }
    }
    return values;
}

int integer(ipp_t* response, const char* name)
{
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    if (!attr)
        return 0;
    const auto tag = ippGetValueTag(attr);
    return tag == IPP_TAG_INTEGER || tag == IPP_TAG_ENUM ? ippGetInteger(attr, 0) : 0;
}

bool boolean(ipp_t* response, const char* name)
{
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_BOOLEAN);
    return attr && ippGetBoolean(attr, 0);
}

} // namespace

CupsPrinterAdministration::CupsPrinterAdministration(std::string server, std::chrono::milliseconds timeout)
    : m_server(std::move(server))
    , m_timeout(timeout)
{
}

cupsmap::ServerAddress CupsPrinterAdministration::address() const
{
    if (m_server.empty())
        return { cupsServer(), ippPort() };
    return cupsmap::parseServer(m_server, ippPort());
}

std::string CupsPrinterAdministration::printersPage() const
{
    return cupsmap::webInterfaceBase(address(), ippPort()) + "/printers/";
}

SpoolResult<PrinterDetails> CupsPrinterAdministration::printerDetails(const std::string& name)
{
    // Queue names cannot hold these: such a name names no printer.
    if (name.empty() || name.size() > 127 || name.find_first_of("/#\\ \t?") != std::string::npos)
        return { spoolerr::InvalidPrinterName, {} };

    cupsSetPasswordCB2(noPassword, nullptr);
    const auto server = address();
    const int msec = static_cast<int>(m_timeout.count());
    const ipp::Http http(
        httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC, cupsEncryption(), 1, msec, nullptr));
    if (!http)
        return { spoolerr::SpoolerNotRunning, {} };
    httpSetTimeout(http.get(), m_timeout.count() / 1000.0, abortOnTimeout, nullptr);

    // A name is a queue or a class: asked under both, in case a server answers for a class
    // under /classes/ only.
    SpoolResult<PrinterDetails> result { spoolerr::InvalidPrinterName, {} };
    for (bool asClass : { false, true }) {
        // cupsDoRequest frees the request whatever happens.
        const ipp::Ipp answer(cupsDoRequest(
            http.get(), ipp::getPrinterAttributes(ipp::printerUri(name, asClass), detailAttributes).release(), "/"));
        ipp_t* response = answer.get();
        const ipp_status_t status = response ? ippGetStatusCode(response) : cupsLastError();
        if (!response || status > IPP_STATUS_OK_EVENTS_COMPLETE) {
            if (status == IPP_STATUS_ERROR_NOT_FOUND)
                continue;
            const bool refused = status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED
                || status == IPP_STATUS_ERROR_NOT_AUTHENTICATED;
            result.error = refused ? spoolerr::AccessDenied : spoolerr::SpoolerNotRunning;
            break;
        }
        PrinterDetails& d = result.value;
        d.name = first(response, "printer-name");
        if (d.name.empty())
            d.name = name;
        d.description = first(response, "printer-info");
        d.location = first(response, "printer-location");
        d.makeAndModel = first(response, "printer-make-and-model");
        d.deviceUri = first(response, "device-uri");
        d.state = integer(response, "printer-state");
        d.stateReasons = all(response, "printer-state-reasons");
        d.stateMessage = first(response, "printer-state-message");
        d.accepting = boolean(response, "printer-is-accepting-jobs");
        d.shared = boolean(response, "printer-is-shared");
        d.queuedJobs = integer(response, "queued-job-count");
        d.mediaDefault = first(response, "media-default");
        d.mediaSupported = all(response, "media-supported");
        d.sidesDefault = first(response, "sides-default");
        d.sidesSupported = all(response, "sides-supported");
        d.colorModeDefault = first(response, "print-color-mode-default");
        d.colorModesSupported = all(response, "print-color-mode-supported");
        // cupsd answers for a class under /printers/ too; its web page is among the classes.
        const bool isClass = (integer(response, "printer-type") & CUPS_PRINTER_CLASS) != 0;
        d.webPage = cupsmap::webInterfaceBase(server, ippPort()) + (isClass ? "/classes/" : "/printers/")
            + cupsmap::percentEncodeSegment(d.name);
        result.error = spoolerr::Success;
        break;
    }
    return result;
}

std::unique_ptr<PrinterAdministration> createPrinterAdministration()
{
    return std::make_unique<CupsPrinterAdministration>();
}

} // namespace olm
