#include "vst3/parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

#include <travesty/edit_controller.h>

#include "vst3/vst3_text.h"
#include "words/value_parse.h"
#include "words/value_text.h"

namespace tessavane::vst3 {
namespace {

constexpr std::array<const char*, 2> bypassWords{"Off", "On"};
constexpr int controllerSteps = 127;

std::int32_t stepCountOf(std::size_t row)
{
    const ControlSpec& control = ControlTable[row];
    return control.integer ? static_cast<std::int32_t>(control.maximum - control.minimum) : 0;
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

// The step `normalised` falls in, of `steps` + 1 equal parts.
double stepAt(double normalised, std::int32_t steps)
{
    return std::min(static_cast<double>(steps), std::floor(std::clamp(normalised, 0.0, 1.0) * (steps + 1)));
}

void fill(v3_param_info& info, ParameterId id, std::string_view title, std::int32_t steps, double defaultValue,
          std::int32_t flags)
{
    info = {};
    info.param_id = id;
    copyUtf16(title, info.title, std::size(info.title));
    copyUtf16(title, info.short_title, std::size(info.short_title));
    copyUtf16("", info.units, std::size(info.units));
    info.step_count = steps;
    info.default_normalised_value = defaultValue;
    info.unit_id = 0;
    info.flags = flags;
}

} // namespace

std::optional<ParameterTarget> targetOf(ParameterId id)
{
    if (id >= firstControlPort && id < firstControlPort + controlCount)
        return ParameterTarget{ParameterTarget::Control, id - firstControlPort};
    if (id == bypassParameterId)
        return ParameterTarget{ParameterTarget::Bypass, 0};
    for (const std::uint8_t controller : mappedControllers)
        if (id == controllerParameterIdOf(controller))
            return ParameterTarget{ParameterTarget::Controller, 0, controller};
    return std::nullopt;
}

bool describeParameter(std::int32_t index, v3_param_info& info)
{
    if (index < 0 || index >= parameterCount)
        return false;
    const auto at = static_cast<std::size_t>(index);
    if (at < controlCount) {
        const ControlSpec& control = ControlTable[at];
        const ParameterTarget target{ParameterTarget::Control, at};
        const bool list = !control.stepLabels.empty();
        fill(info, parameterIdOf(at), control.name, stepCountOf(at), normalisedOf(target, control.defaultValue),
             V3_PARAM_CAN_AUTOMATE | (list ? V3_PARAM_IS_LIST : 0));
    } else if (at == controlCount) {
        fill(info, bypassParameterId, "Bypass", 1, 0.0, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_BYPASS | V3_PARAM_IS_LIST);
    } else {
        const std::uint8_t controller = mappedControllers[at - controlCount - 1];
        // Not automatable: what MIDI sets is not a setting of the plug-in.
        fill(info, controllerParameterIdOf(controller), "MIDI CC " + std::to_string(controller), controllerSteps, 0.0,
             V3_PARAM_IS_HIDDEN);
    }
    return true;
}

double plainOf(const ParameterTarget& target, double normalised)
{
    if (std::isnan(normalised))
        normalised = 0.0;
    switch (target.kind) {
    case ParameterTarget::Control: {
        const ControlSpec& control = ControlTable[target.row];
        if (control.integer)
            return control.minimum + stepAt(normalised, stepCountOf(target.row));
        return control.minimum + std::clamp(normalised, 0.0, 1.0) * (double{control.maximum} - control.minimum);
    }
    case ParameterTarget::Bypass:
        return stepAt(normalised, 1);
    case ParameterTarget::Controller:
        return stepAt(normalised, controllerSteps);
    }
    return 0.0;
}

double normalisedOf(const ParameterTarget& target, double plain)
{
    if (std::isnan(plain))
        return 0.0;
    switch (target.kind) {
    case ParameterTarget::Control: {
        const ControlSpec& control = ControlTable[target.row];
        return std::clamp((plain - control.minimum) / (double{control.maximum} - control.minimum), 0.0, 1.0);
    }
    case ParameterTarget::Bypass:
        return std::clamp(plain, 0.0, 1.0);
    case ParameterTarget::Controller:
        return std::clamp(plain / controllerSteps, 0.0, 1.0);
    }
    return 0.0;
}

bool bypassedAt(double normalised)
{
    return plainOf({ParameterTarget::Bypass, 0}, normalised) == 1.0;
}

std::uint8_t controllerValueAt(double normalised)
{
    return static_cast<std::uint8_t>(plainOf({ParameterTarget::Controller, 0}, normalised));
}

std::string textOf(const ParameterTarget& target, double normalised, const ControlValues& context)
{
    switch (target.kind) {
    case ParameterTarget::Control: {
        ControlValues values = context;
        values[target.row] = static_cast<float>(plainOf(target, normalised));
        return controlText(target.row, values).value;
    }
    case ParameterTarget::Bypass:
        return bypassWords[bypassedAt(normalised) ? 1 : 0];
    case ParameterTarget::Controller:
        return std::to_string(controllerValueAt(normalised));
    }
    return {};
}

std::optional<double> normalisedOfText(const ParameterTarget& target, const std::string& text,
                                       const ControlValues& context)
{
    const std::string_view word = trimmed(text);
    switch (target.kind) {
    case ParameterTarget::Control: {
        const std::optional<float> value = parseOwnValue(target.row, text, context);
        if (!value)
            return std::nullopt;
        return normalisedOf(target, *value);
    }
    case ParameterTarget::Bypass:
        for (std::size_t step = 0; step < bypassWords.size(); ++step)
            if (equalIgnoringCase(word, bypassWords[step]) || word == std::to_string(step))
                return static_cast<double>(step);
        return std::nullopt;
    case ParameterTarget::Controller:
        for (int value = 0; value <= controllerSteps; ++value)
            if (word == std::to_string(value))
                return normalisedOf(target, value);
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tessavane::vst3
