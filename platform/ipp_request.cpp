#include "ipp_request.h"

#include <algorithm>
#include <cups/cups.h>

namespace olm::ipp {

std::string printerUri(const std::string& name, bool isClass)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
        isClass ? "/classes/%s" : "/printers/%s", name.c_str());
    return uri;
}

std::string jobUri(std::uint32_t jobId)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%u", jobId);
    return uri;
}

Ipp printerRequest(ipp_op_t op, const std::string& uri)
{
    Ipp request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

Ipp jobRequest(ipp_op_t op, std::uint32_t jobId)
{
    Ipp request(ippNewRequest(op));
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, jobUri(jobId).c_str());
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

void addKeywords(ipp_t* request, const char* name, Keywords values)
{
    ippAddStrings(
        request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, name, static_cast<int>(values.size()), nullptr, values.data());
}

Ipp getJobs(
    const std::string& uri, const char* which, Keywords attributes, std::optional<std::uint32_t> firstJobId, int limit)
{
    Ipp request = printerRequest(IPP_OP_GET_JOBS, uri);
    ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    if (firstJobId)
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "first-job-id",
            static_cast<int>(std::clamp<std::uint32_t>(*firstJobId, 1, 0x7FFFFFFF)));
    if (limit > 0)
        ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", limit);
    addKeywords(request.get(), "requested-attributes", attributes);
    return request;
}

Ipp getJobAttributes(std::uint32_t jobId, Keywords attributes)
{
    Ipp request = jobRequest(IPP_OP_GET_JOB_ATTRIBUTES, jobId);
    addKeywords(request.get(), "requested-attributes", attributes);
    return request;
}

Ipp getPrinterAttributes(const std::string& uri, Keywords attributes)
{
    Ipp request = printerRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, uri);
    addKeywords(request.get(), "requested-attributes", attributes);
    return request;
}

} // namespace olm::ipp
