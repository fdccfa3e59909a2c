#include "words/value_text.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "params/control_laws.h"

namespace tessavane {
namespace {

// Whole numbers without decimals, anything finer with one.
std::string number(double value, const char* unit)
{
    char text[48];
    if (std::fabs(value - std::round(value)) < 0.05)
        std::snprintf(text, sizeof text, "%.0f%s", std::round(value) == 0.0 ? 0.0 : std::round(value), unit);
    else
        std::snprintf(text, sizeof text, "%.1f%s", value, unit);
    return text;
}

std::string stepLabel(const ControlSpec& control, float value)
{
    return control.stepLabels[controlIndex(value, control.stepLabels.size() - 1)];
}

std::string panText(float value)
{
    if (std::fabs(value) < 0.05f)
        return "Centre";
    return number(std::fabs(value), value < 0.0f ? " % L" : " % R");
}

std::string seconds(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, value < 9.995 ? "%.2f s" : "%.1f s", value);
    return text;
}

// The caption without the "Tap N " every tap row's name starts with.
std::string tapCaption(const ControlSpec& control)
{
    std::string caption = std::string(control.name).substr(6);
    caption[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(caption[0])));
    return caption;
}

ControlText amountText(float value, ModuleKind kind)
{
    switch (kind) {
    case ModuleKind::Ladder:
        return {"Resonance", number(value, " %"), false};
    case ModuleKind::RingMod:
        return {"Sine \u2192 square", number(value, " %"), false};
    case ModuleKind::Comb:
    case ModuleKind::OddComb:
        return {"Decay", seconds(decaySecondsOfAmount(value)), false};
    case ModuleKind::Off:
        break;
    }
    return {"Amount", number(value, " %"), true};
}

ControlText tapText(std::size_t row, const ControlValues& values)
{
    const ControlSpec& control = ControlTable[row];
    const std::size_t tap = (row - firstTapRow) / controlsPerTap;
    const auto setting = static_cast<TapControl>((row - firstTapRow) % controlsPerTap);
    const float value = values[row];
    const bool moduleOff = tapModule(tap, values) == ModuleKind::Off;
    switch (setting) {
    case TapTime:
    case TapModule:
        return {tapCaption(control), stepLabel(control, value), false};
    case TapLevel:
        return {tapCaption(control), number(value, " %"), false};
    case TapPan:
        return {tapCaption(control), panText(value), false};
    case TapNote:
        return {tapCaption(control), stepLabel(control, value), moduleOff};
    case TapOctave:
        return {tapCaption(control), std::to_string(controlIndex(value, control.maximum)), moduleOff,
                midiNoteName(tapMidiNote(tap, values))};
    case TapMix:
        return {tapCaption(control), number(value, " %"), moduleOff};
    case TapAmount:
        return amountText(value, tapModule(tap, values));
    }
    return {control.name, number(value, ""), false};
}

ControlText globalText(std::size_t row, const ControlValues& values)
{
    const ControlSpec& control = ControlTable[row];
    const float value = values[row];
    switch (control.unit) {
    case ControlUnit::BeatsPerMinute:
        return {control.name, number(value, " BPM"), false};
    case ControlUnit::NoteValue:
        return {control.name, stepLabel(control, value), false};
    case ControlUnit::Percent:
    case ControlUnit::Octave:
    case ControlUnit::Module:
    case ControlUnit::PitchClass:
        break;
    }
    return {control.name, number(value, " %"), false};
}

} // namespace

std::string midiNoteName(int note)
{
    return std::string(noteNameLabels[static_cast<std::size_t>(note % 12)]) + std::to_string(note / 12 - 1);
}

ModuleKind tapModule(std::size_t tap, const ControlValues& values)
{
    const std::size_t row = tapControlRow(tap, TapModule);
    return static_cast<ModuleKind>(controlIndex(values[row], ControlTable[row].maximum));
}

int tapMidiNote(std::size_t tap, const ControlValues& values)
{
    const std::size_t noteRow = tapControlRow(tap, TapNote);
    const std::size_t octaveRow = tapControlRow(tap, TapOctave);
    const auto note = static_cast<std::int32_t>(controlIndex(values[noteRow], ControlTable[noteRow].maximum));
    const auto octave = static_cast<std::int32_t>(controlIndex(values[octaveRow], ControlTable[octaveRow].maximum));
    return static_cast<int>(midiNoteOf(octave, note));
}

double decaySecondsOfAmount(float amountPercent)
{
    // Every tap's Amount has the same range.
    const float amount = percentToUnit(clampToRow(tapControlRow(0, TapAmount), amountPercent));
    return static_cast<double>(tessavane::combDecaySeconds(amount));
}

std::string exactValueText(std::size_t row, const ControlValues& values)
{
    const ControlSpec& control = ControlTable[row];
    char text[48];
    std::snprintf(text, sizeof text, "%.7g", static_cast<double>(values[row]));
    switch (control.unit) {
    case ControlUnit::Percent:
        return std::string(text) + " %";
    case ControlUnit::BeatsPerMinute:
        return std::string(text) + " BPM";
    case ControlUnit::NoteValue:
    case ControlUnit::Module:
    case ControlUnit::PitchClass:
    case ControlUnit::Octave:
        break;
    }
    // A step's label, or for an Octave the pitch it gives.
    const ControlText shown = controlText(row, values);
    return std::string(text) + " (" + (shown.gives.empty() ? shown.value : shown.gives) + ")";
}

ControlText controlText(std::size_t row, const ControlValues& values)
{
    return row < firstTapRow ? globalText(row, values) : tapText(row, values);
}

} // namespace tessavane
