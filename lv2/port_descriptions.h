#pragma once

#include <array>
#include <span>

#include "engine/note_division.h"
#include "engine/tap_delay_plugin.h"

namespace tessavane {

// How a host should present a control: its name, its unit, and for stepped
// controls the label of every step. The ranges and defaults come from the
// parameter table; this adds only what the bundle shows people.
enum class PortUnit { Percent, BeatsPerMinute, Octave, None };

struct PortPresentation {
    const char* symbol;
    const char* name;
    PortUnit unit;
    bool integer;
    std::span<const char* const> stepLabels; // empty: a continuous value
};

inline constexpr std::array<const char*, noteDivisionCount> noteDivisionLabels = [] {
    std::array<const char*, noteDivisionCount> labels{};
    for (std::size_t i = 0; i < noteDivisionCount; ++i)
        labels[i] = NoteDivisionTable[i].label;
    return labels;
}();
inline constexpr std::span<const char* const> tapTimeLabels{noteDivisionLabels.data(), lastTapTimeRow + 1};
inline constexpr std::array<const char*, 5> moduleKindLabels{"Off", "Ladder", "Ring mod", "Comb", "Odd comb"};
inline constexpr std::array<const char*, 12> noteNameLabels{"C", "C#", "D", "D#", "E", "F",
                                                            "F#", "G", "G#", "A", "A#", "B"};

#define TESSAVANE_TAP_PRESENTATION(N)                                                        \
    PortPresentation{"t" #N "Time", "Tap " #N " time", PortUnit::None, true, tapTimeLabels},     \
    PortPresentation{"t" #N "Level", "Tap " #N " level", PortUnit::Percent, false, {}},          \
    PortPresentation{"t" #N "Pan", "Tap " #N " pan", PortUnit::Percent, false, {}},              \
    PortPresentation{"t" #N "Module", "Tap " #N " module", PortUnit::None, true, moduleKindLabels}, \
    PortPresentation{"t" #N "Note", "Tap " #N " note", PortUnit::None, true, noteNameLabels},    \
    PortPresentation{"t" #N "Octave", "Tap " #N " octave", PortUnit::Octave, true, {}},          \
    PortPresentation{"t" #N "Mix", "Tap " #N " mix", PortUnit::Percent, false, {}},              \
    PortPresentation{"t" #N "Amount", "Tap " #N " amount", PortUnit::Percent, false, {}}

// One entry per row of the parameter table, in the same order.
inline constexpr std::array<PortPresentation, controlCount> portPresentations{{
    {"input", "Input", PortUnit::Percent, false, {}},
    {"fbTime", "Feedback time", PortUnit::None, true, noteDivisionLabels},
    {"feedback", "Feedback", PortUnit::Percent, false, {}},
    {"mix", "Dry/wet", PortUnit::Percent, false, {}},
    {"tempo", "Tempo", PortUnit::BeatsPerMinute, false, {}},
    TESSAVANE_TAP_PRESENTATION(1),
    TESSAVANE_TAP_PRESENTATION(2),
    TESSAVANE_TAP_PRESENTATION(3),
    TESSAVANE_TAP_PRESENTATION(4),
}};

#undef TESSAVANE_TAP_PRESENTATION

} // namespace tessavane
