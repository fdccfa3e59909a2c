#pragma once

#include <cstdint>

namespace tessavane {

// What names the plug-in to people and to hosts, whatever the format: the
// LV2 description, the CLAP descriptor, the window's title and every later
// door read these, so a name or an address is written once. The build
// reads the URI line below, and gives the version (the project's).
inline constexpr const char* productName = "Tessavane";
inline constexpr const char* productSummary = "Tempo-synchronised four-tap delay with tuned tap modules";
inline constexpr const char* vendorName = "Harlomind Velmoraset";
inline constexpr const char* vendorEmail = "tessavane@harlomind.org";
inline constexpr const char* projectName = "Velmoraset";
inline constexpr const char* projectUrl = "https://harlomind.org/harlomind/velmoraset/";
inline constexpr const char* pluginUri = "https://harlomind.org/harlomind/velmoraset/plugins/tessavane";
// The README's sections on the builds for other hosts and on reporting
// problems, as a host links to them.
inline constexpr const char* manualUrl =
    "https://harlomind.org/harlomind/velmoraset/plugins/tessavane#the-clap-build-bitwig-studio-reaper-qtractor";
inline constexpr const char* supportUrl = "https://harlomind.org/harlomind/velmoraset/plugins/tessavane#support";

inline constexpr const char* productVersion = TESSAVANE_VERSION;
inline constexpr std::uint32_t productVersionMajor = TESSAVANE_VERSION_MAJOR;
// The bundle's lv2:minorVersion and lv2:microVersion.
inline constexpr std::uint32_t productVersionMinor = TESSAVANE_VERSION_MINOR;
inline constexpr std::uint32_t productVersionMicro = TESSAVANE_VERSION_MICRO;

} // namespace tessavane
