#pragma once

// The record a saved state holds: every control by its id, and the bypass.
// The layout is the CLAP build's record ("TSVS", version, entry count, then
// id and value bits, little-endian 32-bit words), with the bypass under its
// own id, so both builds read what either writes.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "params/control_table.h"

namespace tessavane::vst3 {

struct Settings {
    std::array<float, controlCount> values{};
    bool bypassed = false;
};

Settings defaultSettings();

// No record is longer than this: a stream that goes on past it is not one.
inline constexpr std::size_t maxRecordBytes = (3 + 2 * 1024) * 4;

std::vector<std::uint8_t> encodeSettings(const Settings& settings);

// The settings a record holds, or nothing when it is not a whole record
// this build reads: truncated, longer than its header says, of another
// layout, with a repeated id or a value outside its range. Ids this build
// does not know are skipped; what a record does not list takes its default.
std::optional<Settings> decodeSettings(std::span<const std::uint8_t> bytes);

} // namespace tessavane::vst3
