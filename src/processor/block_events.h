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
// than it holds, those gathered so far are played and the block goes on
// from there, which plays exactly as one list would: the processor's
// playhead cuts the block.
class BlockEvents {
public:
    static constexpr std::size_t capacity = 256;

    void start(Processor& processor, const AudioBlock& block)
    {
        processor.startBlock(block);
        count = 0;
    }

    void add(Processor& processor, const ProcessorEvent& event)
    {
        if (count == capacity)
            playGathered(processor);
        events[count++] = event;
    }

    // Plays what is left of the block with the events not yet played.
    void finish(Processor& processor)
    {
        playGathered(processor);
        processor.finishBlock();
    }

private:
    void playGathered(Processor& processor)
    {
        processor.playEvents(std::span(events.data(), count));
        count = 0;
    }

    std::size_t count = 0;
    std::array<ProcessorEvent, capacity> events{};
};

} // namespace tessavane
