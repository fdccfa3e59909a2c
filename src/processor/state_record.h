#pragma once

// The plug-in's saved state as bytes, for every door that saves one: each
// parameter of the list (params/parameter_list.h) by its id, the bypass
// included, in a small versioned binary record. A door only moves the
// bytes through its host's streams.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "params/parameter_list.h"

namespace tessavane {

// The longest record there can be: a door reading a stream stops past it.
inline constexpr std::size_t maxStateEntries = 1024;
// A record is a header of three words (magic, version, entries), then an
// id and a value for each entry.
inline constexpr std::size_t stateHeaderWords = 3;
inline constexpr std::size_t maxStateBytes = (stateHeaderWords + 2 * maxStateEntries) * 4;

std::vector<std::uint8_t> encodeState(const ParameterValues& values);

// The values a record holds, or nothing when it is not a whole record of a
// layout this build reads: truncated, longer than its header says, of an
// earlier version or another layout, with a repeated id or a value outside
// its parameter's range. Ids no parameter of this build has are skipped, as
// a later version's new parameters; parameters a record does not list keep
// their defaults (a record of a build that saved no bypass plays).
std::optional<ParameterValues> decodeState(std::span<const std::uint8_t> bytes);

} // namespace tessavane
