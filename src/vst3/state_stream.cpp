#include "vst3/state_stream.h"

#include <algorithm>

#include <travesty/bstream.h>

namespace tessavane::vst3 {

// travesty's host-side interfaces leave out funknown's three slots in C++:
// they are called through v3_cpp_obj, never through the plain pointer.
std::optional<std::vector<std::uint8_t>> readStream(v3_bstream** stream, std::size_t limit)
{
    if (stream == nullptr || *stream == nullptr || v3_cpp_obj(stream)->read == nullptr)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(limit + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const auto ask = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - filled, 1 << 20));
        std::int32_t got = 0;
        const v3_result result = v3_cpp_obj(stream)->read(stream, bytes.data() + filled, ask, &got);
        if (result != V3_OK || got < 0 || got > ask)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

bool writeStream(v3_bstream** stream, std::span<const std::uint8_t> bytes)
{
    if (stream == nullptr || *stream == nullptr || v3_cpp_obj(stream)->write == nullptr)
        return false;
    std::vector<std::uint8_t> copy(bytes.begin(), bytes.end()); // the interface takes a non-const buffer
    std::size_t written = 0;
    while (written < copy.size()) {
        const auto ask = static_cast<std::int32_t>(copy.size() - written);
        std::int32_t put = 0;
        const v3_result result = v3_cpp_obj(stream)->write(stream, copy.data() + written, ask, &put);
        // A stream that takes nothing would be asked forever.
        if (result != V3_OK || put <= 0 || put > ask)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

} // namespace tessavane::vst3
