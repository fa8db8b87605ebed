#include "cupsd_config.h"

namespace olm {

std::optional<std::string> readLocalCupsdConfig(std::string* why)
{
    if (why)
        *why = "the Windows spooler has no cupsd";
    return std::nullopt;
}

} // namespace olm
