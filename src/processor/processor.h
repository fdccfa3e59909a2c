#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>

#include "dsp/flush_to_zero.h"
#include "engine/activity.h"
#include "engine/chord_capture.h"
#include "engine/tap_delay_engine.h"
#include "params/control_table.h"
#include "processor/control_memory.h"
#include "processor/processor_event.h"
#include "processor/processor_report.h"

namespace tessavane {

// A block of the host's audio: one input, two outputs of `frames` samples.
// The outputs may share the input's memory.
struct AudioBlock {
    const float* input;
    float* left;
    float* right;
    std::uint32_t frames;
};

// The plug-in below its doors: the engine and the chord being played, the
// value each control was last given, the bypass, the host's tempo and what
// is reported of what plays. A door turns what its host sends into
// ProcessorEvents and the report into what its host reads; everything that
// decides how a value acts is here, once.
//
// Constructing it builds the engine for 48 kHz and may throw
// std::bad_alloc: a door builds its instance with buildInstance.
class Processor {
public:
    // The engine plays with no delay of its own.
    static constexpr std::uint32_t latencyFrames = 0;

    // Whether the engine could be prepared for `rate`: a positive finite
    // number of frames a second, and the memory its delay line needs.
    // Nothing else fails; a door only says so in its host's terms.
    bool prepare(double rate);

    // Whether prepare can take `rate` at all (memory aside): the engine's
    // arithmetic has no meaning at a rate that is not a positive finite
    // number of frames a second once in single precision. A door that
    // would build a whole instance only to prepare it asks first, so that
    // a refused rate costs nothing.
    static bool acceptsRate(double rate)
    {
        const auto engineRate = static_cast<float>(rate);
        return std::isfinite(engineRate) && engineRate > 0.0f;
    }

    // Forgets what every control was given, so each of `values`
    // reaches its setter again, in row order (NaN: the door gives none, and
    // that control stays as it is), with the bypass switch; then starts the
    // engine cleanly from those values with no chord half played and no
    // host tempo until the next block gives one.
    void activate(const std::array<float, controlCount>& values, bool enabled);

    // The echoes and the chord go, the settings stay.
    void reset();

    // The calls below run in the engine's floating-point mode: a door opens
    // one FlushToZeroScope around everything it hands the processor in one
    // call of its host, so the mode is switched once, and nothing they
    // convert or compare leaves a flag in the host's.

    // Plays the block, handing the engine the stretches between events and
    // applying each event at its frame. An event stamped past the block acts
    // after its last frame; one stamped before a frame already played (the
    // list is out of order) is not dropped or moved back: it acts where the
    // block has got to, so a late note-off still ends its chord.
    void process(const AudioBlock& block, std::span<const ProcessorEvent> events);

    // The same in parts, for a door that gathers its host's events in
    // batches (BlockEvents): the block starts, each batch plays up to its
    // events' frames and applies them, and the rest of the block plays at
    // the finish. One playhead cuts the block, however the events came.
    void startBlock(const AudioBlock& block);
    void playEvents(std::span<const ProcessorEvent> events);
    void finishBlock();

    // Every control's value at once (NaN: the door gives none for that
    // control, which stays as it is), acting as Control events at the first
    // frame of the next block, ahead of its list: the form for a door that
    // holds all the values in place (LV2's ports), and a cheaper one than 37
    // events a block.
    void giveControls(const std::array<float, controlCount>& values);

    // What played since the report was last taken; the meters start again
    // from silence.
    ProcessorReport takeReport();

    // From now on each block is followed towards rest, for atRest: a look
    // at its input and at what it wrote to the line, which only a door whose
    // host can stop calling asks for.
    void watchRest() { restWatched = true; }
    // Whether, after the blocks played since watchRest, silence in gives
    // silence out until the next input or event, so the host may stop
    // calling until then.
    bool atRest() const { return resting; }

    // How many frames of silent input the output may still sound for, or
    // endlessTail while the echoes or a ladder can ring for ever. It reads
    // the engine, so it is asked on the thread that processes.
    std::uint64_t tailFrames() const { return tessavane::tailFrames(engine); }

    // Open to the tests and benchmarks that set up or inspect the sound
    // directly; no door touches them, only the functions above.
    TapDelayEngine engine;
    ChordCapture chord;
    ControlMemory controls;

private:
    void playUpTo(std::uint32_t frame);
    void apply(const ProcessorEvent& event);
    void giveControl(std::size_t row, float value);
    void applyChoke(std::int16_t key, std::int16_t channel);
    void followHostTempo(float beatsPerMinute);
    void giveTempo();

    // The block being played, and how much of it has been.
    AudioBlock current{};
    std::uint32_t played = 0;

    RestWatch rest;
    bool restWatched = false;
    bool resting = false;

    // The host transport's tempo, held within Tempo's range; NaN while it
    // gives none.
    float hostTempo = noHostTempo;
    // The tempo the engine was last given: the host's while its transport
    // gives one, the Tempo control's otherwise; NaN for none yet.
    float givenTempo = noHostTempo;
};

// Inline: every block of every door passes them.
inline void Processor::startBlock(const AudioBlock& block)
{
    current = block;
    played = 0;
    if (restWatched)
        rest.beforeBlock(block.input, block.frames);
}

inline void Processor::finishBlock()
{
    playUpTo(current.frames);
    if (restWatched)
        resting = rest.afterBlock(engine, current.frames);
}

// The playhead: the one place the block is cut.
inline void Processor::playUpTo(std::uint32_t frame)
{
    const std::uint32_t end = std::min(frame, current.frames);
    if (end <= played)
        return;
    engine.processBlock(current.input + played, current.left + played, current.right + played, end - played);
    played = end;
}

// A door's instance record (a Processor, or a record holding one) on the
// heap, or nothing when the memory runs out: the one place where building
// the engine meets an exception.
template <class Instance> std::unique_ptr<Instance> buildInstance() noexcept
{
    try {
        return std::make_unique<Instance>();
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace tessavane
