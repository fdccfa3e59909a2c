#pragma once

#include <array>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"
#include "params/control_dispatch.h"
#include "params/control_table.h"
#include "params/status_ports.h"

namespace tessavane {

inline constexpr std::uint32_t midiPort = 40;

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

    // Control ports, run cycle and MIDI.
    void pollControls();
    void activate();
    void run(std::uint32_t frames);
    void handleMidiMessage(const std::uint8_t message[3]);
    // The bypass switch to the engine; then what the run played to the
    // report ports.
    void passEnabled();
    void writeReports();

private:
    void releaseNote(std::uint8_t channel, std::uint8_t noteNumber);
    void applyTapController(std::size_t tap, std::uint32_t setting, std::uint8_t value);
};

} // namespace tessavane
