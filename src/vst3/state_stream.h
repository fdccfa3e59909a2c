#pragma once

// The saved state through the host's stream (IBStream). Hosts' streams may
// move fewer bytes a call than asked, so both directions go on until done
// or until the stream says it cannot.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

struct v3_bstream;

namespace tessavane::vst3 {

// Everything the stream holds from where it stands, or nothing on a read
// error or past `limit` bytes (no state is that long).
std::optional<std::vector<std::uint8_t>> readStream(v3_bstream** stream, std::size_t limit);

bool writeStream(v3_bstream** stream, std::span<const std::uint8_t> bytes);

} // namespace tessavane::vst3
