#include <algorithm>

#include "engine/midi_input.h"
#include "dsp/flush_to_zero.h"
#include "plugin/tap_delay_plugin.h"

namespace tessavane {

namespace {

// How far through the host's block the engine has got. The block is handed
// over in stretches that end where MIDI events fall.
struct BlockCursor {
    TapDelayPlugin& plugin;
    std::uint32_t frames;
    std::uint32_t offset = 0;

    // Hands the stretch from the current offset up to `end` to the engine.
    void processUpTo(std::uint32_t end)
    {
        if (end <= offset)
            return;
        plugin.engine.processBlock(plugin.inputBuffer + offset, plugin.outputBuffers[0] + offset,
                                   plugin.outputBuffers[1] + offset, end - offset);
        offset = end;
    }
};

// Walks the events of the MIDI sequence, splitting the block at each MIDI
// event's frame and applying every three-byte message between the stretches.
// An event whose header or body would reach past the end of the sequence
// ends the walk before it is read.
void walkMidi(TapDelayPlugin& plugin, const LV2_Atom_Sequence& sequence, BlockCursor& cursor)
{
    const auto* body = reinterpret_cast<const std::uint8_t*>(&sequence.body);
    const std::uint64_t bodySize = sequence.atom.size;
    std::uint64_t position = sizeof(LV2_Atom_Sequence_Body);
    while (position < bodySize) {
        if (bodySize - position < sizeof(LV2_Atom_Event))
            return;
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + position);
        const std::uint64_t size = event->body.size;
        if (bodySize - position - sizeof(LV2_Atom_Event) < size)
            return;
        position += sizeof(LV2_Atom_Event) + ((size + 7) & ~std::uint64_t{7});

        if (event->body.type != plugin.midiEventUrid || size < 1 || size > 3)
            continue;
        const std::int64_t frame = event->time.frames;
        if (frame > 0)
            cursor.processUpTo(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(frame), cursor.frames)));
        // One- and two-byte messages only split the block.
        if (size == 3)
            applyMidiMessage(plugin.engine, plugin.chord, reinterpret_cast<const std::uint8_t*>(event + 1));
    }
}

} // namespace

void TapDelayPlugin::run(std::uint32_t frames)
{
    if (inputBuffer == nullptr || outputBuffers[0] == nullptr || outputBuffers[1] == nullptr)
        return;
    const FloatingPointState saved = enableFlushToZero();
    // Control changes act at the first frame, before any MIDI of the block.
    pollControls();
    passEnabled();
    engine.meters.clear();
    BlockCursor cursor{*this, frames};
    if (midiSequence != nullptr)
        walkMidi(*this, *midiSequence, cursor);
    cursor.processUpTo(frames);
    writeReports();
    restoreFloatingPointState(saved);
}

} // namespace tessavane
