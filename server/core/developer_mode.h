#pragma once

// Developer mode: the translators' tools (language templates) are on when this machine's
// system volume is the developer's. The developer names it in config.ini, section "App", key
// "DeveloperVolumeId" (the id that systemVolumeId() gives, as hexadecimal digits); an empty
// key or a volume whose id cannot be read leaves the mode off.

#include "app_config.h"

#include <QString>
#include <optional>

namespace olm {

// True when a configured id names the volume. Letter case and blanks around the configured
// value do not matter, nor a "0x" prefix, nor leading zeros: a serial written as Windows shows
// it ("1A2B-3C4D") matches too, its dash ignored.
bool developerVolumeMatches(const QString& configured, const std::optional<QString>& volumeId);

// The mode at start: config.ini's key against this machine's system volume.
bool developerModeAtStart(const AppConfig& config);

QString developerVolumeKey();

} // namespace olm
