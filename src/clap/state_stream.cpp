#include "clap/state_stream.h"

#include <cstdint>
#include <vector>

namespace tessavane::clap {
namespace {

// Everything the stream gives, or nothing on a read error or past the
// longest record there can be.
std::optional<std::vector<std::uint8_t>> readAll(const clap_istream_t& stream)
{
    if (stream.read == nullptr)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(maxStateBytes + 1);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::int64_t got = stream.read(&stream, bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        if (got < 0 || static_cast<std::uint64_t>(got) > bytes.size() - filled)
            return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxStateBytes)
        return std::nullopt;
    bytes.resize(filled);
    return bytes;
}

} // namespace

bool saveState(const ParameterValues& values, const clap_ostream_t& stream)
{
    if (stream.write == nullptr)
        return false;
    const std::vector<std::uint8_t> bytes = encodeState(values);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::int64_t put = stream.write(&stream, bytes.data() + written, bytes.size() - written);
        // A stream that takes nothing would be asked forever.
        if (put <= 0 || static_cast<std::uint64_t>(put) > bytes.size() - written)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<ParameterValues> loadState(const clap_istream_t& stream)
{
    const std::optional<std::vector<std::uint8_t>> bytes = readAll(stream);
    if (!bytes)
        return std::nullopt;
    return decodeState(*bytes);
}

} // namespace tessavane::clap
