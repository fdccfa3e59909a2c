#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "processor/processor.h"

namespace tessavane {

// The events of one host block as a door reads them, in the door's own
// record so that nothing is allocated on the audio thread. When more arrive
// than it holds, the block up to the latest frame reached is played with
// those gathered so far and the rest of the block goes on from there, which
// plays exactly as one list would.
class BlockEvents {
public:
    static constexpr std::size_t capacity = 256;

    void start(const AudioBlock& block)
    {
        rest = block;
        offset = 0;
        reached = 0;
        count = 0;
    }

    void add(Processor& processor, ProcessorEvent event)
    {
        if (count == capacity)
            playGathered(processor, std::max(event.frame, reached));
        reached = std::max(reached, event.frame);
        event.frame = event.frame > offset ? event.frame - offset : 0;
        events[count++] = event;
    }

    // Plays what is left of the block with the events not yet played.
    void finish(Processor& processor)
    {
        processor.process(rest, std::span(events.data(), count));
        count = 0;
    }

private:
    void playGathered(Processor& processor, std::uint32_t frame)
    {
        const std::uint32_t part = std::min(frame - offset, rest.frames);
        processor.process({rest.input, rest.left, rest.right, part}, std::span(events.data(), count));
        rest = {rest.input + part, rest.left + part, rest.right + part, rest.frames - part};
        offset += part;
        count = 0;
    }

    AudioBlock rest{};
    std::uint32_t offset = 0;  // where `rest` starts in the host's block
    std::uint32_t reached = 0; // the latest frame an event was stamped with
    std::size_t count = 0;
    std::array<ProcessorEvent, capacity> events{};
};

} // namespace tessavane
