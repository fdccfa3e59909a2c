#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <lilv/lilv.h>

#include "render/midi_schedule.h"
#include "render/plugin_host.h"
#include "render/sound_files.h"

namespace tessavane {

struct ChannelLevels {
    float peak = 0.0f;
    double sumOfSquares = 0.0;
};

struct RenderResult {
    std::uint64_t frames = 0;
    std::array<ChannelLevels, 2> channels{}; // left, right
    std::size_t midiEventsLeftOut = 0;       // due after the last frame
};

// What to play: the input (then silence) for `frames` frames, in runs of at
// most `blockSize` frames, with the MIDI events handed over at their frames.
struct RenderPlan {
    std::uint64_t frames = 0;
    std::uint32_t blockSize = 512;
    bool showProgress = false;
};

// Connects every port, activates the instance with the control values,
// runs it over the whole plan writing each block to `output`, and
// deactivates it.
RenderResult renderThrough(LilvInstance* instance, LoadedPlugin& loaded, std::vector<float>& controlValues,
                           InputSound& input, OutputSound& output, std::span<const MidiEvent> events,
                           const RenderPlan& plan);

} // namespace tessavane
