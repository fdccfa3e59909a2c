#include "clap/parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "words/value_parse.h"
#include "words/value_text.h"

namespace tessavane::clap {
namespace {

void copyText(char* destination, std::size_t size, std::string_view text)
{
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void describeBypass(clap_param_info_t& info)
{
    info = {};
    info.id = bypassParameterId;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
    info.cookie = nullptr;
    copyText(info.name, sizeof info.name, "Bypass");
    info.min_value = 0.0;
    info.max_value = 1.0;
    info.default_value = 0.0;
}

constexpr std::array<const char*, 2> bypassWords{"Off", "On"};

} // namespace

bool formatBypass(double value, char* text, std::uint32_t size)
{
    if (text == nullptr || size == 0 || std::isnan(value))
        return false;
    copyText(text, size, bypassWords[value >= 1.0 ? 1 : 0]);
    return true;
}

std::optional<double> parseBypass(const char* text)
{
    if (text == nullptr)
        return std::nullopt;
    const std::string_view word = trimmed(text);
    for (std::size_t step = 0; step < bypassWords.size(); ++step)
        if (equalIgnoringCase(word, bypassWords[step]) || word == std::to_string(step))
            return static_cast<double>(step);
    return std::nullopt;
}

void describeParameter(std::uint32_t index, clap_param_info_t& info)
{
    if (index == controlCount) {
        describeBypass(info);
        return;
    }
    const std::size_t row = index;
    const ControlSpec& control = ControlTable[row];
    info = {};
    info.id = parameterId(row);
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (control.integer)
        info.flags |= CLAP_PARAM_IS_STEPPED;
    info.cookie = nullptr;
    copyText(info.name, sizeof info.name, control.name);
    if (row >= firstTapRow)
        copyText(info.module, sizeof info.module, "Tap " + std::to_string((row - firstTapRow) / controlsPerTap + 1));
    info.min_value = control.minimum;
    info.max_value = control.maximum;
    info.default_value = control.defaultValue;
}

float acceptedValue(std::size_t row, double value)
{
    const ControlSpec& control = ControlTable[row];
    const double limited = std::clamp(value, double{control.minimum}, double{control.maximum});
    return static_cast<float>(control.integer ? std::trunc(limited) : limited);
}

bool formatValue(std::size_t row, double value, const ControlValues& context, char* text, std::uint32_t size)
{
    if (row >= controlCount || text == nullptr || size == 0 || std::isnan(value))
        return false;
    ControlValues values = context;
    values[row] = acceptedValue(row, value);
    copyText(text, size, controlText(row, values).value);
    return true;
}

// The window's reading of the text; of a pitch with an octave, which the
// window sets as note and octave together, the part this parameter holds.
std::optional<double> parseValue(std::size_t row, const char* text, const ControlValues& context)
{
    if (row >= controlCount || text == nullptr)
        return std::nullopt;
    const std::optional<float> value = parseOwnValue(row, text, context);
    return value ? std::optional<double>(*value) : std::nullopt;
}

} // namespace tessavane::clap
