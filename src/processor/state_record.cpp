#include "processor/state_record.h"

#include <bit>
#include <cmath>

namespace tessavane {
namespace {

// "TSVS", the version, the count of entries, then per entry the parameter
// id and the value's bits, every field a little-endian 32-bit word. The
// version's high half is the layout's major number, its low half the minor:
// a later minor version keeps this layout and may add parameters, whose ids
// an older build skips; a layout this build cannot read has another major.
// Minor 1 held the controls; minor 2 adds the bypass.
constexpr std::uint32_t stateMagic = 0x53565354;
constexpr std::uint32_t stateVersion = 2;
constexpr std::uint32_t oldestReadableVersion = 1;
constexpr std::uint32_t majorOf(std::uint32_t version)
{
    return version >> 16;
}

void appendWord(std::vector<std::uint8_t>& bytes, std::uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>(word >> shift));
}

std::uint32_t wordAt(std::span<const std::uint8_t> bytes, std::size_t index)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word |= static_cast<std::uint32_t>(bytes[index * 4 + i]) << (8 * i);
    return word;
}

bool readableVersion(std::uint32_t version)
{
    return majorOf(version) == majorOf(stateVersion) && version >= oldestReadableVersion;
}

} // namespace

std::vector<std::uint8_t> encodeState(const ParameterValues& values)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve((stateHeaderWords + 2 * parameterCount) * 4);
    appendWord(bytes, stateMagic);
    appendWord(bytes, stateVersion);
    appendWord(bytes, parameterCount);
    for (std::size_t place = 0; place < parameterCount; ++place) {
        appendWord(bytes, ParameterList[place].id);
        appendWord(bytes, std::bit_cast<std::uint32_t>(values[place]));
    }
    return bytes;
}

std::optional<ParameterValues> decodeState(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < stateHeaderWords * 4 || bytes.size() % 4 != 0)
        return std::nullopt;
    if (wordAt(bytes, 0) != stateMagic || !readableVersion(wordAt(bytes, 1)))
        return std::nullopt;
    const std::uint32_t entries = wordAt(bytes, 2);
    if (entries > maxStateEntries || bytes.size() != (stateHeaderWords + 2 * std::size_t{entries}) * 4)
        return std::nullopt;

    ParameterValues values = defaultParameterValues();
    std::array<bool, parameterCount> given{};
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::optional<std::size_t> place = parameterWithId(wordAt(bytes, stateHeaderWords + 2 * entry));
        if (!place)
            continue; // a parameter of a later version
        const float value = std::bit_cast<float>(wordAt(bytes, stateHeaderWords + 2 * entry + 1));
        const ParameterRow& row = ParameterList[*place];
        // Every door saves a stepped parameter at one of its steps; a value
        // between them would be read as another step by each door's rule.
        const bool betweenSteps = row.has(ParameterStepped) && value != std::floor(value);
        if (given[*place] || !(value >= row.minimum && value <= row.maximum) || betweenSteps)
            return std::nullopt;
        given[*place] = true;
        values[*place] = value;
    }
    return values;
}

} // namespace tessavane
