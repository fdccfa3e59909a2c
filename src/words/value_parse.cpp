#include "words/value_parse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "params/control_laws.h"
#include "words/level_text.h"
#include "words/value_text.h"

namespace tessavane {
namespace {

using Changes = std::optional<std::vector<ValueChange>>;

// Lower case with every space removed: "1/8 D", "1/8d" and " 1/8  d" are
// one spelling.
std::string squeezed(std::string_view text)
{
    std::string out;
    for (const char c : text)
        if (std::isspace(static_cast<unsigned char>(c)) == 0)
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string replacedAll(std::string_view text, std::string_view word, std::string_view by)
{
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, from)) {
        out.append(text.substr(from, at - from)).append(by);
        from = at + word.size();
    }
    return out.append(text.substr(from));
}

// A number at the start of a squeezed text and what follows it.
struct Quantity {
    double number;
    std::string unit;
};

std::optional<Quantity> quantity(const std::string& text)
{
    std::size_t start = text.starts_with('+') ? 1 : 0;
    double number = 0.0;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (text.compare(start, 4, "-inf") == 0) {
        number = -INFINITY;
        first += 4;
    } else {
        const auto [end, error] = std::from_chars(first, last, number, std::chars_format::fixed);
        if (error != std::errc{} || !std::isfinite(number))
            return std::nullopt;
        first = end;
    }
    return Quantity{number, std::string(first, last)};
}

std::optional<double> inRange(const ControlSpec& control, double value)
{
    // A typed value a hair outside the range is the range's end written
    // with the precision shown.
    constexpr double slack = 1e-9;
    if (!(value >= control.minimum - slack && value <= control.maximum + slack))
        return std::nullopt;
    return std::clamp(value, static_cast<double>(control.minimum), static_cast<double>(control.maximum));
}

Changes single(std::size_t row, std::optional<double> value)
{
    if (!value)
        return std::nullopt;
    return std::vector<ValueChange>{{row, static_cast<float>(*value)}};
}

Changes percent(std::size_t row, const std::string& text)
{
    const std::optional<Quantity> q = quantity(text);
    if (!q)
        return std::nullopt;
    const ControlSpec& control = ControlTable[row];
    if (q->unit == "db" && isGainControl(row))
        return single(row, inRange(control, decibelsToPercent(q->number)));
    if ((q->unit.empty() || q->unit == "%") && std::isfinite(q->number))
        return single(row, inRange(control, q->number));
    return std::nullopt;
}

Changes tempo(std::size_t row, const std::string& text)
{
    const std::optional<Quantity> q = quantity(text);
    if (!q || !(q->unit.empty() || q->unit == "bpm"))
        return std::nullopt;
    return single(row, inRange(ControlTable[row], q->number));
}

Changes pan(std::size_t row, std::string text)
{
    if (text == "centre" || text == "center" || text == "c")
        return single(row, 0.0);
    // "L 50" and "50 L" alike.
    if (text.starts_with('l') || text.starts_with('r'))
        std::rotate(text.begin(), text.begin() + 1, text.end());
    const std::optional<Quantity> q = quantity(text);
    if (!q || !std::isfinite(q->number))
        return std::nullopt;
    std::string side = q->unit;
    if (side.starts_with('%'))
        side.erase(0, 1);
    if (side.empty() || side == "%")
        return single(row, inRange(ControlTable[row], q->number));
    if ((side == "l" || side == "r") && q->number >= 0.0)
        return single(row, inRange(ControlTable[row], side == "l" ? -q->number : q->number));
    return std::nullopt;
}

// The comb's decay, shown in seconds, back to the Amount that gives it.
Changes decay(std::size_t row, const std::string& text)
{
    const std::optional<Quantity> q = quantity(text);
    if (!q || !std::isfinite(q->number))
        return std::nullopt;
    if (q->unit == "%")
        return single(row, inRange(ControlTable[row], q->number));
    double seconds = q->number;
    if (q->unit == "ms")
        seconds /= 1000.0;
    else if (!(q->unit.empty() || q->unit == "s"))
        return std::nullopt;
    if (!(seconds > 0.0))
        return std::nullopt;
    // Decay shows two decimals; its ends shown as "0.10 s" and "10.0 s"
    // must come back to the ends.
    return single(row, inRange(ControlTable[row], combDecayPercent(seconds)));
}

// A step by its label, a module also by the unique start of its name.
Changes stepByLabel(std::size_t row, const std::string& typed, bool prefixes)
{
    const ControlSpec& control = ControlTable[row];
    std::string text = replacedAll(replacedAll(typed, "dotted", "d"), "triplet", "t");
    // "1/4." is the dotted quarter, as scores write it.
    if (text.ends_with('.'))
        text.back() = 'd';
    std::optional<std::size_t> found;
    int startsWith = 0;
    for (std::size_t step = 0; step < control.stepLabels.size(); ++step) {
        const std::string label = squeezed(control.stepLabels[step]);
        if (label == text)
            return single(row, static_cast<double>(step));
        if (prefixes && !text.empty() && label.starts_with(text)) {
            found = step;
            ++startsWith;
        }
    }
    if (startsWith != 1)
        return std::nullopt;
    return single(row, static_cast<double>(*found));
}

// A pitch such as "c#4", "eb" or "a": its pitch class (0 = C) and, if it
// has one, its octave as note names count them (A4 is MIDI note 69).
struct Pitch {
    int pitchClass;
    std::optional<int> octave;
};

std::optional<Pitch> pitch(const std::string& text)
{
    static constexpr std::string_view letters = "c d ef g a b";
    if (text.empty())
        return std::nullopt;
    const std::size_t letter = letters.find(text[0]);
    if (letter == std::string_view::npos)
        return std::nullopt;
    int pitchClass = static_cast<int>(letter);
    std::size_t at = 1;
    for (; at < text.size() && (text[at] == '#' || text[at] == 'b'); ++at)
        pitchClass += text[at] == '#' ? 1 : -1;
    if (at == text.size())
        return Pitch{(pitchClass + 12) % 12, std::nullopt};
    int octave = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), octave);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    // "Cb4" is B3 and "B#3" is C4: the octave follows the sounding note.
    const int midi = 12 * (octave + 1) + pitchClass;
    if (midi < 0)
        return std::nullopt;
    return Pitch{midi % 12, midi / 12 - 1};
}

// A tap's octave control shows the note's octave, one above its own
// number: Octave 3 reads "A4".
constexpr int shownOctaveOffset = 1;

Changes tapPitch(std::size_t tap, const std::string& text, bool octaveControl)
{
    const std::size_t noteRow = tapControlRow(tap, TapNote);
    const std::size_t octaveRow = tapControlRow(tap, TapOctave);
    if (octaveControl) {
        if (const std::optional<Quantity> q = quantity(text);
            q && q->unit.empty() && q->number == std::round(q->number))
            return single(octaveRow, inRange(ControlTable[octaveRow], q->number - shownOctaveOffset));
    }
    const std::optional<Pitch> p = pitch(text);
    if (!p)
        return std::nullopt;
    std::vector<ValueChange> changes{{noteRow, static_cast<float>(p->pitchClass)}};
    if (p->octave) {
        const std::optional<double> octave = inRange(ControlTable[octaveRow], *p->octave - shownOctaveOffset);
        if (!octave)
            return std::nullopt;
        changes.push_back({octaveRow, static_cast<float>(*octave)});
    }
    return changes;
}

} // namespace

std::optional<std::vector<ValueChange>> parseControlText(std::size_t row, std::string_view typed,
                                                         const ControlValues& values)
{
    if (row >= controlCount)
        return std::nullopt;
    const std::string text = squeezed(typed);
    if (text.empty())
        return std::nullopt;
    const ControlSpec& control = ControlTable[row];
    if (row >= firstTapRow) {
        const std::size_t tap = (row - firstTapRow) / controlsPerTap;
        switch (static_cast<TapControl>((row - firstTapRow) % controlsPerTap)) {
        case TapPan:
            return pan(row, text);
        case TapNote:
            return tapPitch(tap, text, false);
        case TapOctave:
            return tapPitch(tap, text, true);
        case TapAmount:
            if (const ModuleKind kind = tapModule(tap, values); kind == ModuleKind::Comb || kind == ModuleKind::OddComb)
                return decay(row, text);
            break;
        case TapTime:
        case TapLevel:
        case TapModule:
        case TapMix:
            break;
        }
    }
    switch (control.unit) {
    case ControlUnit::BeatsPerMinute:
        return tempo(row, text);
    case ControlUnit::NoteValue:
        return stepByLabel(row, text, false);
    case ControlUnit::Module:
        return stepByLabel(row, text, true);
    case ControlUnit::Percent:
        return percent(row, text);
    case ControlUnit::Octave:
    case ControlUnit::PitchClass:
        break;
    }
    return std::nullopt;
}

std::optional<float> parseOwnValue(std::size_t row, std::string_view text, const ControlValues& values)
{
    const std::optional<std::vector<ValueChange>> changes = parseControlText(row, text, values);
    if (!changes)
        return std::nullopt;
    for (const ValueChange& change : *changes)
        if (change.row == row)
            return change.value;
    return std::nullopt;
}

} // namespace tessavane
