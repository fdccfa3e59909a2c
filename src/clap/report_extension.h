#pragma once

// An extension of this plug-in's own: what plays, as the values the LV2
// build writes to its ports 42 to 60, from the last process call. The
// window shows the same report; a host or a test can read it too.

#include <cstdint>

#include <clap/plugin.h>

namespace tessavane::clap {

inline constexpr const char* reportExtensionId = "org.harlomind.tessavane.report";

struct ReportExtension {
    // Writes `count` values (at most the 19 reports, in port order) and
    // returns true; false before the first process call.
    bool (*read)(const clap_plugin_t* plugin, float* values, std::uint32_t count);
};

} // namespace tessavane::clap
