#include "clap/parameters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "ui/value_text.h"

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

// The number a text starts with and what follows it.
struct LeadingNumber {
    double value;
    std::string_view rest;
};

std::optional<LeadingNumber> leadingNumber(std::string_view text)
{
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || !std::isfinite(value))
        return std::nullopt;
    return LeadingNumber{value, trimmed(text.substr(static_cast<std::size_t>(end - copy.c_str())))};
}

std::optional<double> stepNamed(const ControlSpec& control, std::string_view text)
{
    for (std::size_t step = 0; step < control.stepLabels.size(); ++step)
        if (equalIgnoringCase(text, control.stepLabels[step]))
            return static_cast<double>(step);
    return std::nullopt;
}

// "-25", "25 % L", "25 % R" or "Centre".
std::optional<double> panValue(std::string_view text)
{
    if (equalIgnoringCase(text, "Centre") || equalIgnoringCase(text, "Center") || equalIgnoringCase(text, "C"))
        return 0.0;
    const std::optional<LeadingNumber> number = leadingNumber(text);
    if (!number)
        return std::nullopt;
    const char side = number->rest.empty() ? '\0' : static_cast<char>(std::toupper(number->rest.back()));
    return side == 'L' ? -std::fabs(number->value) : side == 'R' ? std::fabs(number->value) : number->value;
}

// An octave given as the note it tunes to ("A4" is octave 3, as MIDI note
// 69 is) or as the octave's own number.
std::optional<double> octaveValue(std::string_view text)
{
    std::size_t nameLength = 0;
    for (const char* label : noteNameLabels) {
        const std::string_view name(label);
        if (name.size() > nameLength && text.size() > name.size() &&
            equalIgnoringCase(text.substr(0, name.size()), name))
            nameLength = name.size();
    }
    if (nameLength == 0) {
        const std::optional<LeadingNumber> number = leadingNumber(text);
        return number ? std::optional<double>(number->value) : std::nullopt;
    }
    const std::optional<LeadingNumber> named = leadingNumber(text.substr(nameLength));
    return named ? std::optional<double>(named->value - 1.0) : std::nullopt;
}

// A percentage, or for a comb a decay in seconds, the inverse of the
// window's 0.1 s x 100^(amount / 100).
std::optional<double> amountValue(std::string_view text)
{
    const std::optional<LeadingNumber> number = leadingNumber(text);
    if (!number)
        return std::nullopt;
    if (number->rest == "s") {
        if (!(number->value > 0.0))
            return 0.0;
        return 100.0 * std::log(number->value / 0.1) / std::log(100.0);
    }
    return number->value;
}

std::optional<double> unclampedValue(std::size_t row, std::string_view text)
{
    const ControlSpec& control = ControlTable[row];
    if (const std::optional<double> step = stepNamed(control, text))
        return step;
    const bool tap = row >= firstTapRow;
    const auto setting = static_cast<TapControl>((row - firstTapRow) % controlsPerTap);
    if (tap && setting == TapPan)
        return panValue(text);
    if (tap && setting == TapOctave)
        return octaveValue(text);
    if (tap && setting == TapAmount)
        return amountValue(text);
    const std::optional<LeadingNumber> number = leadingNumber(text);
    return number ? std::optional<double>(number->value) : std::nullopt;
}

} // namespace

namespace {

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
    copyText(text, size, bypassWords[value >= 0.5 ? 1 : 0]);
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

bool formatValue(std::size_t row, double value, const ui::ControlValues& context, char* text, std::uint32_t size)
{
    if (row >= controlCount || text == nullptr || size == 0 || std::isnan(value))
        return false;
    const ControlSpec& control = ControlTable[row];
    ui::ControlValues values = context;
    values[row] = static_cast<float>(std::clamp(value, double{control.minimum}, double{control.maximum}));
    copyText(text, size, ui::controlText(row, values).value);
    return true;
}

std::optional<double> parseValue(std::size_t row, const char* text)
{
    if (row >= controlCount || text == nullptr)
        return std::nullopt;
    const std::optional<double> value = unclampedValue(row, trimmed(text));
    if (!value)
        return std::nullopt;
    const ControlSpec& control = ControlTable[row];
    return std::clamp(*value, double{control.minimum}, double{control.maximum});
}

} // namespace tessavane::clap
