#pragma once

#include <cstddef>
#include <string>

#include "params/module_kind.h"
#include "words/control_values.h"

namespace tessavane {

// What a control shows: a short caption, its value in its unit, and whether
// the value has no effect right now (a tap's module settings while its
// module is Off), in which case it is drawn dimmed.
struct ControlText {
    std::string caption;
    std::string value;
    bool dimmed;
};

ControlText controlText(std::size_t row, const ControlValues& values);

// The value the port holds, to the precision it is stored at, for a
// tooltip: what a shown value rounds away shows here.
std::string exactValueText(std::size_t row, const ControlValues& values);

// A MIDI note by its name, counting octaves so that MIDI note 69 is "A4"
// (and middle C, note 60, is "C4").
std::string midiNoteName(int note);

// The module kind a tap runs.
ModuleKind tapModule(std::size_t tap, const ControlValues& values);

// The MIDI note a tap's module is tuned to.
int tapMidiNote(std::size_t tap, const ControlValues& values);

// The comb's 60 dB decay time for an Amount of 0..100 %: 0.1 s times 100 to
// the power of Amount, so 0 % is 0.1 s, 50 % is 1 s and 100 % is 10 s.
double decaySecondsOfAmount(float amountPercent);

} // namespace tessavane
