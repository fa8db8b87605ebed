#pragma once

// Owners of libcups' objects: an IPP message, a connection to cupsd. Each is freed where
// its owner goes, so no return path can leak one or free it twice.

#include <cups/http.h>
#include <cups/ipp.h>
#include <memory>

namespace olm::ipp {

struct IppDelete {
    void operator()(ipp_t* message) const { ippDelete(message); }
};
// A request not sent yet, or a response.
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

struct HttpClose {
    void operator()(http_t* http) const { httpClose(http); }
};
// A connection this side opened and closes.
using Http = std::unique_ptr<http_t, HttpClose>;

} // namespace olm::ipp
