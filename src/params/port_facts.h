#pragma once

#include <cstddef>
#include <cstdint>

namespace tessavane {

// Where the plug-in's ports are and what names it. The plug-in, its window,
// the bundle description and the build (which reads the URI line below)
// take these from here.
inline constexpr const char* pluginUri = "https://harlomind.org/harlomind/velmoraset/plugins/tessavane";

inline constexpr std::uint32_t inputPort = 0;
inline constexpr std::uint32_t leftOutputPort = 1;
inline constexpr std::uint32_t rightOutputPort = 2;
inline constexpr std::uint32_t firstControlPort = 3;
inline constexpr std::size_t controlCount = 37;
inline constexpr std::uint32_t midiPort = 40;

} // namespace tessavane
