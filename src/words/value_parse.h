#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "words/control_values.h"

namespace tessavane {

// A control's new value, as typing or a pointer gesture makes it.
struct ValueChange {
    std::size_t row;
    float value;
};

// The changes a typed text makes to control `row`, or nothing when the text
// makes no sense for it or names a value out of its range. It accepts what
// the control shows ("120 BPM", "1/8 D", "50 % L", "1.00 s", "A4") and the
// usual spellings: a bare number in the unit shown, "-6 dB" for a level,
// "C#4" for a pitch, a module by the start of its name ("ring"), "dotted"
// (or a trailing ".") and "triplet" for D and T. A pitch with an octave sets the tap's note and
// octave together, so it may change two controls.
std::optional<std::vector<ValueChange>> parseControlText(std::size_t row, std::string_view text,
                                                         const ControlValues& values);

// What a typed text sets control `row` itself to, leaving aside what else it
// changes (a pitch typed on an octave sets the note too); nothing as above.
std::optional<float> parseOwnValue(std::size_t row, std::string_view text, const ControlValues& values);

} // namespace tessavane
