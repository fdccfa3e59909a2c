#include "words/parameter_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "params/parameter_list.h"
#include "words/value_parse.h"
#include "words/value_text.h"

namespace tessavane {
namespace {

constexpr std::array<const char*, 2> bypassWords{"Off", "On"};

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

std::optional<double> parseBypass(std::string_view text)
{
    const std::string_view word = trimmed(text);
    for (std::size_t step = 0; step < bypassWords.size(); ++step)
        if (equalIgnoringCase(word, bypassWords[step]) || word == std::to_string(step))
            return static_cast<double>(step);
    return std::nullopt;
}

} // namespace

std::optional<std::string> parameterText(std::size_t parameter, double value, const ControlValues& context)
{
    if (parameter >= parameterCount || std::isnan(value))
        return std::nullopt;
    if (parameter == bypassParameter)
        return bypassWords[value >= 1.0 ? 1 : 0];
    ControlValues values = context;
    values[parameter] = static_cast<float>(value);
    return controlText(parameter, values).value;
}

std::optional<double> parseParameterText(std::size_t parameter, std::string_view text, const ControlValues& context)
{
    if (parameter >= parameterCount)
        return std::nullopt;
    if (parameter == bypassParameter)
        return parseBypass(text);
    const std::optional<float> value = parseOwnValue(parameter, text, context);
    return value ? std::optional<double>(*value) : std::nullopt;
}

} // namespace tessavane
