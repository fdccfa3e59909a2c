#include "clap/state_stream.h"

#include <bit>
#include <cstdint>
#include <vector>

#include "clap/parameters.h"

namespace tessavane::clap {
namespace {

// "TSVS", the version, the count of entries, then per entry the parameter
// id and the value's bits, every field a little-endian 32-bit word. The
// version's high half is the layout's major number, its low half the minor:
// a later minor version keeps this layout and may add parameters, whose ids
// an older build skips; a layout this build cannot read has another major.
constexpr std::uint32_t stateMagic = 0x53565354;
constexpr std::uint32_t stateVersion = 1;
constexpr std::uint32_t majorOf(std::uint32_t version)
{
    return version >> 16;
}
constexpr std::size_t headerWords = 3;
// Far more entries than any version will have: a stream that goes on past
// this is not a state, and reading stops there.
constexpr std::size_t maxEntries = 1024;
constexpr std::size_t maxStateBytes = (headerWords + 2 * maxEntries) * 4;

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

std::uint32_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t index)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(bytes[index * 4 + i]) << (8 * i);
    return word;
}

// Everything the stream gives, or nothing on a read error or past the
// longest state there can be.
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
    std::vector<std::uint8_t> bytes;
    appendWord(bytes, stateMagic);
    appendWord(bytes, stateVersion);
    appendWord(bytes, controlCount);
    for (std::size_t row = 0; row < controlCount; ++row) {
        appendWord(bytes, parameterId(row));
        appendWord(bytes, std::bit_cast<std::uint32_t>(values[row]));
    }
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
    if (!bytes || bytes->size() < headerWords * 4 || bytes->size() % 4 != 0)
        return std::nullopt;
    const std::uint32_t version = wordAt(*bytes, 1);
    if (wordAt(*bytes, 0) != stateMagic || majorOf(version) != majorOf(stateVersion) || version < stateVersion)
        return std::nullopt;
    const std::uint32_t entries = wordAt(*bytes, 2);
    if (entries > maxEntries || bytes->size() != (headerWords + 2 * std::size_t{entries}) * 4)
        return std::nullopt;

    ParameterValues values{};
    for (std::size_t row = 0; row < controlCount; ++row)
        values[row] = ControlTable[row].defaultValue;
    std::array<bool, controlCount> given{};
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::optional<std::size_t> row = rowOfParameter(wordAt(*bytes, headerWords + 2 * entry));
        if (!row)
            continue; // a parameter of a later version
        const float value = std::bit_cast<float>(wordAt(*bytes, headerWords + 2 * entry + 1));
        if (given[*row] || !(value >= ControlTable[*row].minimum && value <= ControlTable[*row].maximum))
            return std::nullopt;
        given[*row] = true;
        values[*row] = value;
    }
    return values;
}

} // namespace tessavane::clap
