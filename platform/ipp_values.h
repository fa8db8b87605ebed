#pragma once

// Values of IPP attributes as the CUPS layer reads them: a missing attribute, or one of
// another type, is "not given" rather than 0 or an empty text that could pass for a value.

#include <cups/ipp.h>
#include <optional>
#include <string>
#include <string_view>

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

// Walks the objects of one group (the jobs or the printers of a list): each(name, attr) for
// every attribute of the group, end() after each object (a separator or the response's end
// closes one).
template <typename Each, typename End> void forEachObject(ipp_t* response, ipp_tag_t group, Each each, End end)
{
    for (ipp_attribute_t* attr = ippFirstAttribute(response); attr; attr = ippNextAttribute(response)) {
        const char* name = ippGetName(attr);
        if (!name) {
            end();
            continue;
        }
        if (ippGetGroupTag(attr) == group)
            each(std::string_view(name), attr);
    }
    end();
}

} // namespace olm::ipp
