/*
 * Streams a sound file and a sorted list of MIDI events through a plug-in instance and writes the
 * stereo result. The ports are connected once to buffers that stay in place, so each block is
 * played by refilling those buffers, running the instance and reading the outputs back. A cursor
 * into the events moves forward with the blocks, which is why the events must be in order of their
 * frames. Levels and progress are gathered on the way, and the levels go back to the caller in the
 * result.
 */
#include "render/render_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <lv2/atom/forge.h>
#include <lv2/midi/midi.h>

namespace tessavane {
namespace {

// The atom sequence handed to the MIDI input, rebuilt for every block.
// Atoms are 64-bit aligned, hence the storage of 64-bit words.
struct MidiInput {
    // Sized once, before the port is connected: a later resize could move the words away from the
    // address the plug-in holds.
    std::vector<std::uint64_t> storage;
    LV2_Atom_Forge forge{};
    LV2_URID midiEvent = 0;
};

// Every event takes a header (frame time, size, type) and its bytes padded
// to 8; the buffer fits the busiest block.
MidiInput makeMidiInput(UridMap& urids, std::span<const MidiEvent> events, std::uint32_t blockSize)
{
    // Counts events per block by integer division, which matches the loop because its blocks start
    // at multiples of blockSize. With 512-frame blocks, events at 100, 511 and 512 fall in blocks
    // 0, 0 and 1, so the busiest holds two. blockSize must not be zero.
    std::size_t busiest = 0;
    for (std::size_t first = 0; first < events.size();) {
        const std::uint64_t block = events[first].frame / blockSize;
        std::size_t last = first;
        while (last < events.size() && events[last].frame / blockSize == block)
            ++last;
        busiest = std::max(busiest, last - first);
        first = last;
    }
    MidiInput midi;
    // Two events need 16 + 2 * (16 + 8) = 64 bytes, stored in 64 / 8 + 1 = 9 words. With no events
    // there is still room for the empty sequence that every block hands over.
    const std::size_t bytes = sizeof(LV2_Atom_Sequence) + busiest * (sizeof(LV2_Atom_Event) + 8);
    midi.storage.resize(bytes / sizeof(std::uint64_t) + 1);
    lv2_atom_forge_init(&midi.forge, &urids.feature);
    midi.midiEvent = mapUri(urids, LV2_MIDI__MidiEvent);
    return midi;
}

void fillSequence(MidiInput& midi, std::span<const MidiEvent> events, std::uint64_t blockStart)
{
    LV2_Atom_Forge& forge = midi.forge;
    // Points the forge back at the start of the storage, so this block's sequence replaces the
    // last one.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(midi.storage.data()),
                              midi.storage.size() * sizeof(std::uint64_t));
    LV2_Atom_Forge_Frame frame;
    // The frame keeps the sequence open, and its size grows with each event written until the pop
    // closes it. Unit 0 means the times are in audio frames.
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    for (const MidiEvent& event : events) {
        // Times count from the start of the block: an event at frame 1300 in the block starting at
        // 1024 gets 276.
        lv2_atom_forge_frame_time(&forge, static_cast<std::int64_t>(event.frame - blockStart));
        lv2_atom_forge_atom(&forge, event.size, midi.midiEvent);
        // Also pads the bytes, so that the next event starts on a 64-bit boundary.
        lv2_atom_forge_write(&forge, event.bytes.data(), event.size);
    }
    lv2_atom_forge_pop(&forge, &frame);
}

// A bar on stderr, redrawn when the percentage changes.
struct ProgressBar {
    bool enabled = false;
    std::uint64_t total = 1;
    // No percentage equals -1, so the first call draws the bar.
    int shownPercent = -1;
};

void showProgress(ProgressBar& bar, std::uint64_t done)
{
    if (!bar.enabled)
        return;
    // Rounds down, so 100 appears only when all is done. For 1536 of 4096 frames this gives 37,
    // and 37 * 40 / 100 = 14 marks.
    const int percent = static_cast<int>(done * 100 / bar.total);
    if (percent == bar.shownPercent)
        return;
    bar.shownPercent = percent;
    constexpr int width = 40;
    char filled[width + 1];
    const int marks = percent * width / 100;
    for (int i = 0; i < width; ++i)
        filled[i] = i < marks ? '#' : '.';
    filled[width] = '\0';
    std::fprintf(stderr, "\rrendering [%s] %3d%%", filled, percent);
    std::fflush(stderr);
}

// Returns to the start of the line and erases it, so that later messages do not run into the bar.
void clearProgress(const ProgressBar& bar)
{
    if (bar.enabled)
        std::fputs("\r\033[K", stderr);
}

void measure(ChannelLevels& levels, std::span<const float> samples)
{
    for (const float x : samples) {
        levels.peak = std::max(levels.peak, std::fabs(x));
        // Summed in double, because a float total would soon grow too large for small squares to
        // change it.
        levels.sumOfSquares += static_cast<double>(x) * static_cast<double>(x);
    }
}

} // namespace

RenderResult renderThrough(LilvInstance* instance, LoadedPlugin& loaded, std::vector<float>& controlValues,
                           InputSound& input, OutputSound& output, std::span<const MidiEvent> events,
                           const RenderPlan& plan)
{
    const PluginPorts& ports = loaded.ports;
    if (!events.empty() && !ports.midiIn)
        throw std::runtime_error("the plug-in has no MIDI input for the MIDI file's events");
    // The plug-in gets the addresses of these buffers, so they keep their full size even when the
    // last block uses less.
    std::vector<float> mono(plan.blockSize);
    std::vector<float> left(plan.blockSize);
    std::vector<float> right(plan.blockSize);
    // Nothing here reads these values; they give the control output ports somewhere to write.
    std::vector<float> controlOutputs(ports.controlOutputs.size());
    MidiInput midi = makeMidiInput(*loaded.urids, events, plan.blockSize);

    lilv_instance_connect_port(instance, ports.audioIn, mono.data());
    lilv_instance_connect_port(instance, ports.audioLeft, left.data());
    lilv_instance_connect_port(instance, ports.audioRight, right.data());
    // Pairs ports and values by position, so controlValues needs a value for each control, in the
    // same order.
    for (std::size_t row = 0; row < ports.controls.size(); ++row)
        lilv_instance_connect_port(instance, ports.controls[row].index, &controlValues[row]);
    for (std::size_t i = 0; i < ports.controlOutputs.size(); ++i)
        lilv_instance_connect_port(instance, ports.controlOutputs[i], &controlOutputs[i]);
    if (ports.midiIn)
        lilv_instance_connect_port(instance, *ports.midiIn, midi.storage.data());

    ProgressBar bar{plan.showProgress, std::max<std::uint64_t>(plan.frames, 1), -1};
    RenderResult result;
    lilv_instance_activate(instance);
    std::size_t next = 0; // first event not yet handed over
    for (std::uint64_t start = 0; start < plan.frames;) {
        const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(plan.blockSize, plan.frames - start));
        readMono(input, std::span(mono.data(), frames));
        std::size_t end = next;
        // An event at exactly start + frames waits for the next block, where its time is 0.
        while (end < events.size() && events[end].frame < start + frames)
            ++end;
        fillSequence(midi, events.subspan(next, end - next), start);
        next = end;

        lilv_instance_run(instance, static_cast<std::uint32_t>(frames));

        const std::span<const float> outLeft(left.data(), frames);
        const std::span<const float> outRight(right.data(), frames);
        measure(result.channels[0], outLeft);
        measure(result.channels[1], outRight);
        writeStereo(output, outLeft, outRight);
        start += frames;
        showProgress(bar, start);
    }
    lilv_instance_deactivate(instance);
    clearProgress(bar);
    result.frames = plan.frames;
    // The cursor equals the number of events handed over, so the rest are those due after the end.
    result.midiEventsLeftOut = events.size() - next;
    return result;
}

} // namespace tessavane
