#include "vst3/parameters.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include <travesty/edit_controller.h>

#include "vst3/vst3_text.h"
#include "words/parameter_text.h"

namespace tessavane::vst3 {
namespace {

constexpr int controllerSteps = 127;

std::optional<std::size_t> mappedPlaceOf(ParameterId id)
{
    for (std::size_t place = 0; place < mappedControllers.size(); ++place)
        if (id == controllerParameterIdOf(mappedControllers[place]))
            return place;
    return std::nullopt;
}

void fill(v3_param_info& info, ParameterId id, std::string_view title, std::string_view unit, std::int32_t steps,
          double defaultValue, std::int32_t flags)
{
    info = {};
    info.param_id = id;
    copyUtf16(title, info.title, std::size(info.title));
    copyUtf16(title, info.short_title, std::size(info.short_title));
    copyUtf16(unit, info.units, std::size(info.units));
    info.step_count = steps;
    info.default_normalised_value = defaultValue;
    info.unit_id = 0;
    info.flags = flags;
}

} // namespace

std::optional<ParameterTarget> targetOf(ParameterId id)
{
    if (const std::optional<std::size_t> place = parameterWithId(id))
        return ParameterTarget{ParameterTarget::Listed, *place};
    if (const std::optional<std::size_t> place = mappedPlaceOf(id))
        return ParameterTarget{ParameterTarget::Controller, *place};
    return std::nullopt;
}

bool describeParameter(std::int32_t index, v3_param_info& info)
{
    if (index < 0 || index >= listedParameterCount)
        return false;
    const auto at = static_cast<std::size_t>(index);
    if (at < parameterCount) {
        const ParameterRow& row = ParameterList[at];
        fill(info, row.id, row.name, row.unit, static_cast<std::int32_t>(row.stepCount),
             normalisedOf(row, row.defaultValue),
             (row.has(ParameterAutomatable) ? V3_PARAM_CAN_AUTOMATE : 0) |
                 (row.has(ParameterBypass) ? V3_PARAM_IS_BYPASS : 0));
        return true;
    }
    // Hidden and not automatable: what MIDI sets is no setting of the
    // plug-in's, and a host maps its controllers onto these itself.
    const std::uint8_t controller = mappedControllers[at - parameterCount];
    fill(info, controllerParameterIdOf(controller), "MIDI CC " + std::to_string(controller), "", controllerSteps, 0.0,
         V3_PARAM_IS_HIDDEN);
    return true;
}

double plainAt(const ParameterTarget& target, double normalised)
{
    if (std::isnan(normalised))
        normalised = 0.0;
    if (target.kind == ParameterTarget::Listed)
        return acceptedValue(ParameterList[target.place], normalised, StepRule::StepCount);
    return std::min<double>(controllerSteps, std::floor(std::clamp(normalised, 0.0, 1.0) * (controllerSteps + 1)));
}

double normalisedAt(const ParameterTarget& target, double plain)
{
    if (std::isnan(plain))
        return 0.0;
    if (target.kind == ParameterTarget::Listed)
        return normalisedOf(ParameterList[target.place], plain);
    return std::clamp(plain / controllerSteps, 0.0, 1.0);
}

std::optional<std::string> textAt(const ParameterTarget& target, double normalised, const ControlValues& context)
{
    if (std::isnan(normalised))
        return std::nullopt;
    if (target.kind == ParameterTarget::Listed)
        return parameterText(target.place, plainAt(target, normalised), context);
    return std::to_string(static_cast<int>(plainAt(target, normalised)));
}

std::optional<double> normalisedOfText(const ParameterTarget& target, const std::string& text,
                                       const ControlValues& context)
{
    if (target.kind == ParameterTarget::Listed) {
        const std::optional<double> plain = parseParameterText(target.place, text, context);
        return plain ? std::optional<double>(normalisedAt(target, *plain)) : std::nullopt;
    }
    for (int value = 0; value <= controllerSteps; ++value)
        if (text == std::to_string(value))
            return normalisedAt(target, value);
    return std::nullopt;
}

} // namespace tessavane::vst3
