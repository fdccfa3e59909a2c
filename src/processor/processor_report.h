#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/activity.h"
#include "engine/chord_capture.h"
#include "params/report_snapshot.h"
#include "params/status_ports.h"

namespace tessavane {

// What played in the block just processed: the chord shown (its notes in
// the order pressed, -1 for none, and its state), each tap's played pitch,
// level and echo peak, the outputs' peaks, and the tempo followed with
// whether the host's transport gives it.
struct ProcessorReport {
    std::array<std::int32_t, maxChordNotes> chordNotes{-1, -1, -1, -1};
    ChordState chordState = ChordState::Empty;
    EngineActivity activity{};
    float tempo = 0.0f;
    bool tempoFromHost = false;
};

// The report as the values of ports 42 to 60.
ReportPortValues reportPortValues(const ProcessorReport& report);

} // namespace tessavane
