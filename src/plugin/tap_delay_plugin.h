#pragma once

#include <array>
#include <cstdint>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "params/port_facts.h"
#include "params/status_ports.h"
#include "processor/block_events.h"
#include "processor/processor.h"

namespace tessavane {

// The LV2 instance: the processor, held by value, and what the host hands
// over: port pointers and the URIDs of the event types it reads. A run
// turns the ports and the MIDI sequence into the processor's events and its
// report into ports 42 to 60.
struct TapDelayPlugin {
    Processor processor;
    BlockEvents events;

    // Host buffers.
    const float* inputBuffer = nullptr;
    std::array<float*, 2> outputBuffers{};
    std::array<const float*, controlCount> controlPorts{};
    const LV2_Atom_Sequence* midiSequence = nullptr;
    const float* enabledSwitch = nullptr;
    // Ports 42 on, written at the end of every run; null ones are skipped.
    std::array<float*, statusPortCount - 1> reportPorts{};
    LV2_URID midiEventUrid = 0;
    LV2_URID sequenceUrid = 0;

    void activate();
    void run(std::uint32_t frames);
    // The bypass switch as the processor reads it.
    bool enabled() const;
    // The control ports' values as they stand; NaN for a port left
    // unconnected, which leaves its control as it is.
    std::array<float, controlCount> controlValues() const;
    void writeReports(const ProcessorReport& report);
};

} // namespace tessavane
