#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tessavane {

// How the test hosts split one run() into process calls. The signal grows
// to hold `frames` more from `position` on (input past its end is silence),
// then `processBlock(offset, count, firstBlock, lastBlock)` runs once per
// block of `blockSize` frames (0: one block), the last one shorter if need
// be, with `position` at the block's first frame and `offset` its distance
// from the run's first frame. `position` ends past the last block.
template <class ProcessBlock>
void runInBlocks(std::vector<float>& input, std::vector<float>& left, std::vector<float>& right, std::size_t& position,
                 std::size_t frames, std::size_t blockSize, ProcessBlock processBlock)
{
    const std::size_t end = position + frames;
    if (input.size() < end)
        input.resize(end, 0.0f);
    left.resize(std::max(left.size(), input.size()), 0.0f);
    right.resize(std::max(right.size(), input.size()), 0.0f);
    const std::size_t block = blockSize == 0 ? std::max<std::size_t>(frames, 1) : blockSize;

    const std::size_t callStart = position;
    do {
        const std::size_t count = std::min(block, end - position);
        processBlock(position - callStart, count, position == callStart, position + count == end);
        position += count;
    } while (position < end);
}

} // namespace tessavane
