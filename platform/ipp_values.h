#pragma once

// Values of IPP attributes as the CUPS layer reads them: a missing attribute, or one of
// another type, is "not given" rather than 0 or an empty text that could pass for a value.

#include <cups/ipp.h>
#include <optional>
#include <string>

namespace olm::ipp {

inline std::optional<std::string> text(ipp_attribute_t* attr)
{
    const char* value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
    if (!value)
        return std::nullopt;
    return std::string(value);
}

inline std::optional<int> integer(ipp_attribute_t* attr)
{
    if (!attr)
        return std::nullopt;
    switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
    case IPP_TAG_ENUM:
        return ippGetInteger(attr, 0);
    default:
        return std::nullopt;
    }
}

} // namespace olm::ipp
