#pragma once

// The saved state through CLAP's streams: the record below the doors
// (processor/state_record.h), moved in a loop both ways, since hosts'
// streams may move fewer bytes per call than asked, until done or until
// the stream reports that it cannot.

#include <optional>

#include <clap/stream.h>

#include "processor/state_record.h"

namespace tessavane::clap {

bool saveState(const ParameterValues& values, const clap_ostream_t& stream);

// The values a stream holds, or nothing when the stream fails or does not
// hold a whole record (decodeState).
std::optional<ParameterValues> loadState(const clap_istream_t& stream);

} // namespace tessavane::clap
