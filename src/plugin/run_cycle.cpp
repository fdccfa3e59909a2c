#include <algorithm>
#include <cstdint>
#include <limits>

#include "plugin/tap_delay_plugin.h"

namespace tessavane {

namespace {

// Walks the events of the MIDI sequence. Every MIDI event of one to three
// bytes ends the stretch of the block played before its frame; a
// three-byte message then acts there, while a shorter one (a program
// change, channel pressure, a clock byte) only marks the frame, so that the
// events after it in the sequence act no earlier. Events of other types,
// and MIDI events of no bytes or of more than three, are passed over and
// do not cut the block. An event whose header or body would reach past the
// end of the sequence ends the walk before it is read.
void walkMidi(TapDelayPlugin& plugin, const LV2_Atom_Sequence& sequence)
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
        // A frame before the block acts at its start; one past it, at its end.
        const auto frame = static_cast<std::uint32_t>(std::clamp<std::int64_t>(event->time.frames, 0, UINT32_MAX));
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(event + 1);
        plugin.events.add(plugin.processor, size == 3
                                                ? ProcessorEvent::midiMessage(frame, {bytes[0], bytes[1], bytes[2]})
                                                : ProcessorEvent::frameMark(frame));
    }
}

} // namespace

std::array<float, controlCount> TapDelayPlugin::controlValues() const
{
    static constexpr float unconnected = std::numeric_limits<float>::quiet_NaN();
    std::array<float, controlCount> values;
    // Read in every block: no branch and no loop counting, which would cost
    // as much as the reading itself.
#pragma GCC unroll 37
    for (std::size_t row = 0; row < controlCount; ++row)
        values[row] = *(controlPorts[row] != nullptr ? controlPorts[row] : &unconnected);
    return values;
}

// Control ports and the bypass switch act at the first frame, before any
// MIDI of the block.
void TapDelayPlugin::run(std::uint32_t frames)
{
    if (inputBuffer == nullptr || outputBuffers[0] == nullptr || outputBuffers[1] == nullptr)
        return;
    // The whole run in the engine's floating-point mode, so that nothing it
    // reads (a NaN compared, say) leaves a flag in the host's.
    const FlushToZeroScope engineMode;
    processor.giveControls(controlValues());
    events.start(processor, {inputBuffer, outputBuffers[0], outputBuffers[1], frames});
    events.add(processor, ProcessorEvent::bypass(0, enabled()));
    if (midiSequence != nullptr)
        walkMidi(*this, *midiSequence);
    events.finish(processor);
    writeReports(processor.takeReport());
}

} // namespace tessavane
