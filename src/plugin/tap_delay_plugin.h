#pragma once

#include <array>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"
#include "params/control_dispatch.h"
#include "params/port_facts.h"
#include "params/status_ports.h"

namespace tessavane {

// The LV2 instance: the engine and the chord being played, held by value,
// and what the host hands over: port pointers, the URIDs of the event types
// it reads and the control values already given to the engine.
struct TapDelayPlugin {
    TapDelayEngine engine;
    ChordCapture chord;

    // Host buffers.
    const float* inputBuffer = nullptr;
    std::array<float*, 2> outputBuffers{};
    std::array<const float*, controlCount> controlPorts{};
    ControlCache controls;
    const LV2_Atom_Sequence* midiSequence = nullptr;
    const float* enabledSwitch = nullptr;
    // Ports 42 on, written at the end of every run; null ones are skipped.
    std::array<float*, statusPortCount - 1> reportPorts{};
    LV2_URID midiEventUrid = 0;
    LV2_URID sequenceUrid = 0;

    // Control ports and run cycle; MIDI goes to applyMidiMessage.
    void pollControls();
    void activate();
    void run(std::uint32_t frames);
    // The bypass switch to the engine; then what the run played to the
    // report ports.
    void passEnabled();
    void writeReports();
};

} // namespace tessavane
