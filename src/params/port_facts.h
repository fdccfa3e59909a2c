#pragma once

#include <cstddef>
#include <cstdint>

#include "params/product.h"

namespace tessavane {

// Where the plug-in's ports are. The plug-in, its window and the bundle
// description take these from here; what names it is in product.h.
inline constexpr std::uint32_t inputPort = 0;
inline constexpr std::uint32_t leftOutputPort = 1;
inline constexpr std::uint32_t rightOutputPort = 2;
inline constexpr std::uint32_t firstControlPort = 3;
inline constexpr std::size_t controlCount = 37;
inline constexpr std::uint32_t midiPort = 40;
// The bypass switch, then the reports of what plays up to the last port
// (their facts are in status_ports.h).
inline constexpr std::uint32_t enabledPort = 41;
inline constexpr std::uint32_t firstReportPort = 42;
inline constexpr std::size_t statusPortCount = 20;
inline constexpr std::uint32_t lastStatusPort = enabledPort + statusPortCount - 1;

} // namespace tessavane
