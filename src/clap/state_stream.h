#pragma once

// The saved state: every parameter by its id, in a small versioned binary
// record. Hosts' streams may move fewer bytes per call than asked, so both
// directions loop until done or until the stream reports that it cannot.

#include <array>
#include <optional>

#include <clap/stream.h>

#include "params/control_table.h"

namespace tessavane::clap {

using ParameterValues = std::array<float, controlCount>;

bool saveState(const ParameterValues& values, const clap_ostream_t& stream);

// The values a stream holds, or nothing when it is not a whole state of a
// layout this build reads: truncated, longer than its header says, of an
// earlier version or another layout, with a repeated id or a value outside
// its parameter's range. Ids no parameter of this build has are skipped, as
// a later version's new parameters; parameters a state does not list keep
// their defaults.
std::optional<ParameterValues> loadState(const clap_istream_t& stream);

} // namespace tessavane::clap
