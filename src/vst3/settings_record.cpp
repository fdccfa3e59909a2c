#include "vst3/settings_record.h"

#include <bit>

#include "vst3/parameters.h"

namespace tessavane::vst3 {
namespace {

constexpr std::uint32_t recordMagic = 0x53565354;
constexpr std::uint32_t recordVersion = 1;
constexpr std::size_t headerWords = 3;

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

} // namespace

Settings defaultSettings()
{
    Settings settings;
    for (std::size_t row = 0; row < controlCount; ++row)
        settings.values[row] = ControlTable[row].defaultValue;
    return settings;
}

std::vector<std::uint8_t> encodeSettings(const Settings& settings)
{
    std::vector<std::uint8_t> bytes;
    appendWord(bytes, recordMagic);
    appendWord(bytes, recordVersion);
    appendWord(bytes, controlCount + 1);
    for (std::size_t row = 0; row < controlCount; ++row) {
        appendWord(bytes, parameterIdOf(row));
        appendWord(bytes, std::bit_cast<std::uint32_t>(settings.values[row]));
    }
    appendWord(bytes, bypassParameterId);
    appendWord(bytes, std::bit_cast<std::uint32_t>(settings.bypassed ? 1.0f : 0.0f));
    return bytes;
}

std::optional<Settings> decodeSettings(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < headerWords * 4 || bytes.size() % 4 != 0 || bytes.size() > maxRecordBytes)
        return std::nullopt;
    const std::uint32_t version = wordAt(bytes, 1);
    if (wordAt(bytes, 0) != recordMagic || (version >> 16) != (recordVersion >> 16) || version < recordVersion)
        return std::nullopt;
    const std::uint32_t entries = wordAt(bytes, 2);
    if (bytes.size() != (headerWords + 2 * std::size_t{entries}) * 4)
        return std::nullopt;
    Settings settings = defaultSettings();
    std::array<bool, controlCount + 1> given{};
    for (std::size_t entry = 0; entry < entries; ++entry) {
        const std::uint32_t id = wordAt(bytes, headerWords + 2 * entry);
        const float value = std::bit_cast<float>(wordAt(bytes, headerWords + 2 * entry + 1));
        const std::optional<ParameterTarget> target = targetOf(id);
        if (!target || target->kind == ParameterTarget::Controller)
            continue;
        const std::size_t slot = target->kind == ParameterTarget::Bypass ? controlCount : target->row;
        const float minimum = slot == controlCount ? 0.0f : ControlTable[slot].minimum;
        const float maximum = slot == controlCount ? 1.0f : ControlTable[slot].maximum;
        if (given[slot] || !(value >= minimum && value <= maximum))
            return std::nullopt;
        given[slot] = true;
        if (slot == controlCount)
            settings.bypassed = value == 1.0f;
        else
            settings.values[slot] = value;
    }
    return settings;
}

} // namespace tessavane::vst3
