#pragma once

// The spooler keywords the printer-properties dialog names in words, each by the message
// file entry [Impressora] <prefix><keyword>. A keyword outside these lists is shown as the
// spooler gave it. A state reason's severity suffix ("-error", "-warning") is named by
// sGravidade.<severity>; "-report" adds nothing.

namespace olm::printer_keywords {

inline constexpr const char* kSidesPrefix = "sLado.";
inline constexpr const char* kSides[] = { "one-sided", "two-sided-long-edge", "two-sided-short-edge" };

inline constexpr const char* kColourPrefix = "sCor.";
inline constexpr const char* kColourModes[]
    = { "monochrome", "color", "auto", "bi-level", "process-monochrome", "process-bi-level", "highlight" };

inline constexpr const char* kReasonPrefix = "sMotivo.";
inline constexpr const char* kReasons[] = { "none", "other", "paused", "moving-to-paused", "shutdown", "offline",
    "connecting-to-device", "timed-out", "media-empty", "media-needed", "media-jam", "media-low", "toner-low",
    "toner-empty", "marker-supply-low", "marker-supply-empty", "cover-open", "door-open", "input-tray-missing",
    "output-area-full", "cups-missing-filter", "cups-insecure-filter" };

inline constexpr const char* kSeverityPrefix = "sGravidade.";
inline constexpr const char* kSeverities[] = { "error", "warning" };

} // namespace olm::printer_keywords
