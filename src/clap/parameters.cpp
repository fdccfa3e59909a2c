#include "clap/parameters.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "words/parameter_text.h"

namespace tessavane::clap {
namespace {

void copyText(char* destination, std::size_t size, std::string_view text)
{
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(destination, text.data(), length);
    destination[length] = '\0';
}

} // namespace

void describeParameter(std::uint32_t index, clap_param_info_t& info)
{
    const ParameterRow& row = ParameterList[index];
    info = {};
    info.id = row.id;
    info.flags = (row.has(ParameterAutomatable) ? CLAP_PARAM_IS_AUTOMATABLE : 0) |
                 (row.has(ParameterStepped) ? CLAP_PARAM_IS_STEPPED : 0) |
                 (row.has(ParameterBypass) ? CLAP_PARAM_IS_BYPASS : 0);
    info.cookie = nullptr;
    copyText(info.name, sizeof info.name, row.name);
    copyText(info.module, sizeof info.module, row.group);
    info.min_value = row.minimum;
    info.max_value = row.maximum;
    info.default_value = row.defaultValue;
}

bool formatValue(std::size_t parameter, double value, const ControlValues& context, char* text, std::uint32_t size)
{
    if (parameter >= parameterCount || text == nullptr || size == 0)
        return false;
    const std::optional<std::string> words = parameterText(parameter, acceptedValue(parameter, value), context);
    if (!words)
        return false;
    copyText(text, size, *words);
    return true;
}

std::optional<double> parseValue(std::size_t parameter, const char* text, const ControlValues& context)
{
    if (text == nullptr)
        return std::nullopt;
    return parseParameterText(parameter, text, context);
}

} // namespace tessavane::clap
