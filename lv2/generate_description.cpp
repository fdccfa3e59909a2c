// Writes the plug-in description (tessavane.ttl) of the bundle, or with
// --markdown the README's table of control ports. Both come straight from
// the parameter table, so the symbols, ranges and defaults a host reads and
// a person looks up can never drift from what the plug-in accepts.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port_descriptions.h"
#include "params/parameter_table.h"
#include "plugin/lv2_interface.h"

namespace tessavane {
namespace {

// Turtle decimals need a point; floats are written with all their digits.
std::string decimal(float value)
{
    char text[32];
    if (value == std::trunc(value))
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    else
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

// What a control does, in a sentence for people. Tap controls are described
// once, by the part of the symbol after the tap prefix ("t1Level" -> "Level").
struct PortMeaning {
    const char* key;
    const char* unit; // shown when the port has no unit of measurement
    const char* meaning;
};

inline constexpr PortMeaning portMeanings[] = {
    {"input", "", "Level of the input fed into the delay line; the dry signal is not affected."},
    {"fbTime", "note value",
     "Note value of the feedback head, which feeds the line back into itself independently of the taps."},
    {"feedback", "", "How much of the feedback head is fed back; even 100 cannot run away."},
    {"mix", "", "Dry/wet balance with equal power: 0 is the input only, 100 the echoes only."},
    {"tempo", "", "Beats (quarter notes) per minute that every note value follows; hosts can drive it from their transport."},
    {"Time", "note value",
     "Note value from the previous tap (for tap 1, from the input) to this one; the taps add up, so they always fall in order."},
    {"Level", "", "Level of the tap's echo; releasing a MIDI chord sets it from the note's velocity."},
    {"Pan", "", "Position of the echo with equal power, from -100 (left) to 100 (right)."},
    {"Module", "module",
     "What the echo passes through: Off, Ladder (resonant filter), Ring mod, Comb (rings at every harmonic) or Odd comb (odd harmonics only)."},
    {"Note", "pitch class", "Pitch class the module is tuned to, 0 = C to 11 = B; MIDI chords retune it."},
    {"Octave", "", "Octave of the tuning: the module sits on MIDI note 12 x (Octave + 2) + Note, so Note 9 and Octave 3 are A at 440 Hz."},
    {"Mix", "", "Blend of the tap's plain echo (0) and its module's output (100)."},
    {"Amount", "",
     "Intensity of the module: the ladder's resonance, the ring modulator's wave from sine (0) to square (100), the comb's decay from 0.1 s to 10 s."},
};

// The meaning of a control: its own, or its tap's kind of control.
const PortMeaning& meaningOf(const char* symbol)
{
    const bool tapControl = symbol[0] == 't' && symbol[1] >= '1' && symbol[1] <= '4';
    const char* key = tapControl ? symbol + 2 : symbol;
    for (const PortMeaning& entry : portMeanings)
        if (std::strcmp(entry.key, key) == 0)
            return entry;
    std::fprintf(stderr, "no meaning written for the control %s\n", symbol);
    std::exit(1);
}

const char* unitName(PortUnit unit)
{
    switch (unit) {
    case PortUnit::Percent:
        return "units:pc";
    case PortUnit::BeatsPerMinute:
        return "units:bpm";
    case PortUnit::Octave:
        return "units:oct";
    case PortUnit::None:
        break;
    }
    return nullptr;
}

void writeHeader(std::FILE* out, const char* minorVersion, const char* microVersion)
{
    std::fprintf(out, R"(@prefix atom: <http://lv2plug.in/ns/ext/atom#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix foaf: <http://xmlns.com/foaf/0.1/> .
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix midi: <http://lv2plug.in/ns/ext/midi#> .
@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .
@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .
@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix time: <http://lv2plug.in/ns/ext/time#> .
@prefix units: <http://lv2plug.in/ns/extensions/units#> .
@prefix urid: <http://lv2plug.in/ns/ext/urid#> .

<https://harlomind.org/harlomind/velmoraset/#maintainer>
    a foaf:Person ;
    foaf:name "Harlomind Velmoraset" ;
    foaf:mbox <mailto:tessavane@harlomind.org> ;
    foaf:homepage <https://harlomind.org/harlomind/velmoraset/> .

<https://harlomind.org/harlomind/velmoraset/>
    a doap:Project ;
    doap:name "Velmoraset" ;
    doap:maintainer <https://harlomind.org/harlomind/velmoraset/#maintainer> .

<%1$s#out>
    a pg:StereoGroup, pg:OutputGroup ;
    lv2:symbol "out" ;
    rdfs:label "Output" .

<%1$s>
    a lv2:Plugin, lv2:DelayPlugin ;
    doap:name "Tessavane" ;
    doap:shortdesc "Tempo-synchronised four-tap delay with tuned tap modules" ;
    rdfs:comment "One mono input feeds a 24-second delay line read by four taps at musical note values and a feedback head. Each tap passes through its own module (none, a resonant ladder filter, a wavetable ring modulator or one of two comb resonators), all tuned to the tap's note, then level and equal-power pan onto a stereo output. Released MIDI chords retune and level the taps; controllers 16 to 31 move tap settings; controller 120 clears the echoes." ;
    doap:license <https://opensource.org/licenses/ISC> ;
    lv2:project <https://harlomind.org/harlomind/velmoraset/> ;
    lv2:minorVersion %2$s ;
    lv2:microVersion %3$s ;
    lv2:requiredFeature urid:map ;
    lv2:optionalFeature lv2:hardRTCapable ;
    pg:mainOutput <%1$s#out> ;
    lv2:port [
        a lv2:InputPort, lv2:AudioPort ;
        lv2:index 0 ;
        lv2:symbol "in" ;
        lv2:name "In"
    ] , [
        a lv2:OutputPort, lv2:AudioPort ;
        lv2:index 1 ;
        lv2:symbol "outLeft" ;
        lv2:name "Out left" ;
        pg:group <%1$s#out> ;
        lv2:designation pg:left
    ] , [
        a lv2:OutputPort, lv2:AudioPort ;
        lv2:index 2 ;
        lv2:symbol "outRight" ;
        lv2:name "Out right" ;
        pg:group <%1$s#out> ;
        lv2:designation pg:right
    ] )",
                 pluginUri, minorVersion, microVersion);
}

void writeControlPort(std::FILE* out, const ParameterSpec& parameter, const PortPresentation& shown)
{
    std::fprintf(out, R"(, [
        a lv2:InputPort, lv2:ControlPort ;
        lv2:index %u ;
        lv2:symbol "%s" ;
        lv2:name "%s" ;
        rdfs:comment "%s" ;
        lv2:default %s ;
        lv2:minimum %s ;
        lv2:maximum %s)",
                 parameter.port, parameter.symbol, shown.name, meaningOf(parameter.symbol).meaning, decimal(parameter.defaultValue).c_str(),
                 decimal(parameter.minimum).c_str(), decimal(parameter.maximum).c_str());
    if (const char* unit = unitName(shown.unit))
        std::fprintf(out, " ;\n        units:unit %s", unit);
    if (std::strcmp(parameter.symbol, "tempo") == 0)
        std::fprintf(out, " ;\n        lv2:designation time:beatsPerMinute");
    if (!shown.stepLabels.empty()) {
        std::fprintf(out, " ;\n        lv2:portProperty lv2:integer, lv2:enumeration, pprop:hasStrictBounds");
        for (std::size_t i = 0; i < shown.stepLabels.size(); ++i)
            std::fprintf(out, " ;\n        lv2:scalePoint [ rdfs:label \"%s\" ; rdf:value %zu ]", shown.stepLabels[i], i);
    } else if (shown.integer) {
        std::fprintf(out, " ;\n        lv2:portProperty lv2:integer, pprop:hasStrictBounds");
    }
    std::fprintf(out, "\n    ] ");
}

void writeMidiPort(std::FILE* out)
{
    std::fprintf(out, R"(, [
        a lv2:InputPort, atom:AtomPort ;
        atom:bufferType atom:Sequence ;
        atom:supports midi:MidiEvent ;
        lv2:designation lv2:control ;
        lv2:portProperty lv2:connectionOptional ;
        lv2:index %u ;
        lv2:symbol "midiIn" ;
        lv2:name "MIDI in"
    ] .
)",
                 midiPort);
}

// A number as people write it: no trailing zeros, no point for whole ones.
std::string plainNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string markdownUnit(const PortPresentation& shown, const PortMeaning& meaning)
{
    switch (shown.unit) {
    case PortUnit::Percent:
        return "%";
    case PortUnit::BeatsPerMinute:
        return "BPM";
    case PortUnit::Octave:
        return "octave";
    case PortUnit::None:
        break;
    }
    return meaning.unit;
}

// Stepped controls show the labels of their ends and of their default.
std::string markdownRange(const ParameterSpec& parameter, const PortPresentation& shown)
{
    std::string range = plainNumber(parameter.minimum) + " to " + plainNumber(parameter.maximum);
    if (!shown.stepLabels.empty())
        range += std::string(" (") + shown.stepLabels.front() + " to " + shown.stepLabels.back() + ")";
    return range;
}

std::string markdownDefault(const ParameterSpec& parameter, const PortPresentation& shown)
{
    std::string text = plainNumber(parameter.defaultValue);
    const auto step = static_cast<std::size_t>(parameter.defaultValue);
    if (!shown.stepLabels.empty() && step < shown.stepLabels.size())
        text += std::string(" (") + shown.stepLabels[step] + ")";
    return text;
}

// Taps 2 to 4 point back at tap 1's row instead of repeating its text.
std::string markdownMeaning(const ParameterSpec& parameter)
{
    const char* symbol = parameter.symbol;
    if (symbol[0] == 't' && symbol[1] > '1' && symbol[1] <= '4')
        return std::string("As `t1") + (symbol + 2) + "`, for tap " + symbol[1] + ".";
    return meaningOf(symbol).meaning;
}

void writeMarkdownTable(std::FILE* out)
{
    std::fprintf(out, "| Port | Symbol | Range | Default | Unit | Meaning |\n");
    std::fprintf(out, "|---|---|---|---|---|---|\n");
    for (std::size_t row = 0; row < controlCount; ++row) {
        const ParameterSpec& parameter = ParameterTable[row];
        const PortPresentation& shown = portPresentations[row];
        std::fprintf(out, "| %u | `%s` | %s | %s | %s | %s |\n", parameter.port, parameter.symbol,
                     markdownRange(parameter, shown).c_str(), markdownDefault(parameter, shown).c_str(),
                     markdownUnit(shown, meaningOf(parameter.symbol)).c_str(), markdownMeaning(parameter).c_str());
    }
}

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    using namespace tessavane;
    const bool markdown = argc == 2 && std::strcmp(argv[1], "--markdown") == 0;
    if (argc != 4 && !markdown) {
        std::fprintf(stderr, "usage: %s OUTPUT.ttl MINOR MICRO\n       %s --markdown\n", argv[0], argv[0]);
        return 2;
    }
    for (std::size_t row = 0; row < controlCount; ++row) {
        if (std::strcmp(ParameterTable[row].symbol, portPresentations[row].symbol) != 0) {
            std::fprintf(stderr, "row %zu: presentation of %s stands beside %s\n", row,
                         portPresentations[row].symbol, ParameterTable[row].symbol);
            return 1;
        }
    }
    if (markdown) {
        writeMarkdownTable(stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    writeHeader(out, argv[2], argv[3]);
    for (std::size_t row = 0; row < controlCount; ++row)
        writeControlPort(out, ParameterTable[row], portPresentations[row]);
    writeMidiPort(out);
    return std::fclose(out) == 0 ? 0 : 1;
}
