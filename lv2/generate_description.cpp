// Writes the plug-in description (tessavane.ttl) of the bundle, or with
// --markdown the README's table of control ports. Both come straight from
// the control and status port tables, so the symbols, ranges and defaults a host reads and
// a person looks up can never drift from what the plug-in accepts.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "params/control_table.h"
#include "params/port_facts.h"
#include "params/product.h"
#include "params/status_ports.h"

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

// The LV2 unit of a port, or nullptr for none: the stepped kinds show
// their step labels instead, and plain numbers need no unit.
const char* unitName(ControlUnit unit)
{
    switch (unit) {
    case ControlUnit::Percent:
        return "units:pc";
    case ControlUnit::BeatsPerMinute:
        return "units:bpm";
    case ControlUnit::Octave:
        return "units:oct";
    case ControlUnit::NoteValue:
    case ControlUnit::Module:
    case ControlUnit::PitchClass:
        break;
    }
    return nullptr;
}

const char* unitName(StatusUnit unit)
{
    switch (unit) {
    case StatusUnit::MidiNote:
        return "units:midiNote";
    case StatusUnit::Percent:
        return "units:pc";
    case StatusUnit::Decibel:
        return "units:db";
    case StatusUnit::Plain:
        break;
    }
    return nullptr;
}

void writeHeader(std::FILE* out)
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

<%9$s#maintainer>
    a foaf:Person ;
    foaf:name "%7$s" ;
    foaf:mbox <mailto:%8$s> ;
    foaf:homepage <%9$s> .

<%9$s>
    a doap:Project ;
    doap:name "%10$s" ;
    doap:maintainer <%9$s#maintainer> .

<%1$s#out>
    a pg:StereoGroup, pg:OutputGroup ;
    lv2:symbol "out" ;
    lv2:name "Output" ;
    rdfs:label "Output" .

<%1$s>
    a lv2:Plugin, lv2:DelayPlugin ;
    doap:name "%11$s" ;
    doap:shortdesc "%12$s" ;
    rdfs:comment "One mono input feeds a 24-second delay line read by four taps at musical note values and a feedback head. Each tap passes through its own module (none, a resonant ladder filter, a wavetable ring modulator or one of two comb resonators), all tuned to the tap's note, then level and equal-power pan onto a stereo output. Released MIDI chords retune and level the taps; controllers 16 to 31 move tap settings; controller 120 clears the echoes." ;
    doap:license <https://opensource.org/licenses/ISC> ;
    lv2:project <%9$s> ;
    lv2:minorVersion %2$u ;
    lv2:microVersion %3$u ;
    lv2:requiredFeature urid:map ;
    lv2:optionalFeature lv2:hardRTCapable ;
    pg:mainOutput <%1$s#out> ;
    pg:mainInput <%1$s#audioIn> ;
    lv2:port [
        a lv2:InputPort, lv2:AudioPort ;
        lv2:index %4$u ;
        lv2:symbol "in" ;
        lv2:name "In" ;
        rdfs:comment "Mono signal fed into the delay line and passed on dry to both outputs." ;
        pg:group <%1$s#audioIn> ;
        lv2:designation pg:center
    ] , [
        a lv2:OutputPort, lv2:AudioPort ;
        lv2:index %5$u ;
        lv2:symbol "outLeft" ;
        lv2:name "Out left" ;
        rdfs:comment "Left channel: the dry input and the echoes panned towards the left." ;
        pg:group <%1$s#out> ;
        lv2:designation pg:left
    ] , [
        a lv2:OutputPort, lv2:AudioPort ;
        lv2:index %6$u ;
        lv2:symbol "outRight" ;
        lv2:name "Out right" ;
        rdfs:comment "Right channel: the dry input and the echoes panned towards the right." ;
        pg:group <%1$s#out> ;
        lv2:designation pg:right
    ] )",
                 pluginUri, productVersionMinor, productVersionMicro, inputPort, leftOutputPort, rightOutputPort,
                 vendorName, vendorEmail, projectUrl, projectName, productName, productSummary);
}

// An integer port's values are whole numbers and are written as Turtle
// integers (xsd:integer), which is what hosts and linters expect of them;
// every other value is a decimal.
std::string literal(bool integer, float value)
{
    if (!integer)
        return decimal(value);
    char text[32];
    std::snprintf(text, sizeof text, "%ld", std::lround(value));
    return text;
}

// The tap (1 to 4) a control belongs to, or 0 for the global controls.
int tapOf(const ControlSpec& control)
{
    if (control.port < firstControlPort + firstTapRow)
        return 0;
    return static_cast<int>((control.port - firstControlPort - firstTapRow) / controlsPerTap) + 1;
}

// The URI fragment of a control's port group.
std::string groupOf(const ControlSpec& control)
{
    const int tap = tapOf(control);
    return tap == 0 ? std::string("global") : "tap" + std::to_string(tap);
}

// What every control port says of itself, whichever table it comes from:
// `direction` is lv2:InputPort or lv2:OutputPort and `group` the URI
// fragment of its port group. The caller adds the properties of its kind
// of port and closes the description.
template <class Port> void openControlPort(std::FILE* out, const Port& port, const char* direction, const char* group)
{
    std::fprintf(out, R"(, [
        a %s, lv2:ControlPort ;
        lv2:index %u ;
        lv2:symbol "%s" ;
        lv2:name "%s" ;
        rdfs:comment "%s" ;
        pg:group <%s#%s> ;
        lv2:default %s ;
        lv2:minimum %s ;
        lv2:maximum %s)",
                 direction, port.port, port.symbol, port.name, port.meaning, pluginUri, group,
                 literal(port.integer, port.defaultValue).c_str(), literal(port.integer, port.minimum).c_str(),
                 literal(port.integer, port.maximum).c_str());
    if (const char* unit = unitName(port.unit))
        std::fprintf(out, " ;\n        units:unit %s", unit);
}

void writeScalePoints(std::FILE* out, std::span<const char* const> labels)
{
    for (std::size_t i = 0; i < labels.size(); ++i)
        std::fprintf(out, " ;\n        lv2:scalePoint [ rdfs:label \"%s\" ; rdf:value %zu ]", labels[i], i);
}

void writeControlPort(std::FILE* out, const ControlSpec& control)
{
    openControlPort(out, control, "lv2:InputPort", groupOf(control).c_str());
    if (std::strcmp(control.symbol, "tempo") == 0)
        std::fprintf(out, " ;\n        lv2:designation time:beatsPerMinute");
    if (!control.stepLabels.empty()) {
        std::fprintf(out, " ;\n        lv2:portProperty lv2:integer, lv2:enumeration, pprop:hasStrictBounds");
        writeScalePoints(out, control.stepLabels);
    } else if (control.integer) {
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
        lv2:name "MIDI in" ;
        pg:group <%s#global> ;
        rdfs:comment "Notes of a chord retune and level the taps when it is released; controllers 16 to 31 move tap settings; controller 120 clears the echoes."
    ] )",
                 midiPort, pluginUri);
}

// The bypass switch carries the designation hosts route their bypass button
// to; the reports are control outputs, which generic host controls show
// with no help from a window.
void writeStatusPort(std::FILE* out, const StatusPortSpec& port)
{
    openControlPort(out, port, port.direction == PortDirection::Input ? "lv2:InputPort" : "lv2:OutputPort", port.group);
    if (port.port == enabledPort)
        std::fprintf(out, " ;\n        lv2:designation lv2:enabled ;\n"
                          "        lv2:portProperty lv2:toggled, lv2:integer, pprop:hasStrictBounds");
    else if (!port.stepLabels.empty()) {
        std::fprintf(out, " ;\n        lv2:portProperty lv2:integer, lv2:enumeration");
        writeScalePoints(out, port.stepLabels);
    } else if (port.integer) {
        std::fprintf(out, " ;\n        lv2:portProperty lv2:integer");
    }
    if (port.port >= firstChordNotePort && port.port < chordStatePort)
        std::fprintf(out, " ;\n        lv2:scalePoint [ rdfs:label \"%s\" ; rdf:value %d ]", noChordNoteLabel,
                     static_cast<int>(port.minimum));
    std::fprintf(out, "\n    ] ");
}

// The groups hosts show the ports in: the mono input, the global controls
// with the MIDI input that also drives them, and each tap's eight controls.
// The stereo output's group is declared with the plug-in. A group's symbol
// shares one namespace with the port symbols, so the input's group cannot
// be "in" like the port it holds. Each group has both a name and a label:
// some hosts show one (jalv's generic controls show lv2:name), some the
// other.
void writeGroups(std::FILE* out)
{
    std::fprintf(out, R"(
<%1$s#audioIn>
    a pg:MonoGroup, pg:InputGroup ;
    lv2:symbol "audioIn" ;
    lv2:name "Input" ;
    rdfs:label "Input" .

<%1$s#global>
    a pg:Group ;
    lv2:symbol "global" ;
    lv2:name "Global" ;
    rdfs:label "Global" .
)",
                 pluginUri);
    constexpr int tapGroups = static_cast<int>((controlCount - firstTapRow) / controlsPerTap);
    for (int tap = 1; tap <= tapGroups; ++tap)
        std::fprintf(out, R"(
<%1$s#tap%2$d>
    a pg:Group ;
    lv2:symbol "tap%2$d" ;
    lv2:name "Tap %2$d" ;
    rdfs:label "Tap %2$d" .
)",
                     pluginUri, tap);
}

// A number as people write it: no trailing zeros, no point for whole ones.
std::string plainNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

std::string markdownUnit(ControlUnit unit)
{
    switch (unit) {
    case ControlUnit::Percent:
        return "%";
    case ControlUnit::BeatsPerMinute:
        return "BPM";
    case ControlUnit::Octave:
        return "octave";
    case ControlUnit::NoteValue:
        return "note value";
    case ControlUnit::Module:
        return "module";
    case ControlUnit::PitchClass:
        return "pitch class";
    }
    return "";
}

// Stepped ports show the labels of their ends (and controls of their
// default).
template <class Port> std::string markdownRange(const Port& port)
{
    std::string range = plainNumber(port.minimum) + " to " + plainNumber(port.maximum);
    if (!port.stepLabels.empty())
        range += std::string(" (") + port.stepLabels.front() + " to " + port.stepLabels.back() + ")";
    return range;
}

std::string markdownDefault(const ControlSpec& control)
{
    std::string text = plainNumber(control.defaultValue);
    const auto step = static_cast<std::size_t>(control.defaultValue);
    if (!control.stepLabels.empty() && step < control.stepLabels.size())
        text += std::string(" (") + control.stepLabels[step] + ")";
    return text;
}

// Taps 2 to 4 point back at tap 1's row instead of repeating its text.
std::string markdownMeaning(const ControlSpec& control)
{
    const char* symbol = control.symbol;
    if (symbol[0] == 't' && symbol[1] > '1' && symbol[1] <= '4')
        return std::string("As `t1") + (symbol + 2) + "`, for tap " + symbol[1] + ".";
    return control.meaning;
}

std::string markdownUnit(StatusUnit unit)
{
    switch (unit) {
    case StatusUnit::MidiNote:
        return "MIDI note";
    case StatusUnit::Percent:
        return "%";
    case StatusUnit::Decibel:
        return "dBFS";
    case StatusUnit::Plain:
        break;
    }
    return "";
}

// Outputs say so first: a person reads them, never sets them.
std::string markdownMeaning(const StatusPortSpec& port)
{
    const char* symbol = port.symbol;
    std::string meaning = port.direction == PortDirection::Output ? "Output. " : "";
    if (symbol[0] == 't' && symbol[1] > '1' && symbol[1] <= '4')
        return meaning + "As `t1" + (symbol + 2) + "`, for tap " + symbol[1] + ".";
    return meaning + port.meaning;
}

void writeMarkdownTable(std::FILE* out)
{
    std::fprintf(out, "| Port | Symbol | Range | Default | Unit | Meaning |\n");
    std::fprintf(out, "|---|---|---|---|---|---|\n");
    for (const ControlSpec& control : ControlTable)
        std::fprintf(out, "| %u | `%s` | %s | %s | %s | %s |\n", control.port, control.symbol,
                     markdownRange(control).c_str(), markdownDefault(control).c_str(),
                     markdownUnit(control.unit).c_str(), markdownMeaning(control).c_str());
    for (const StatusPortSpec& port : StatusPortTable)
        std::fprintf(out, "| %u | `%s` | %s | %s | %s | %s |\n", port.port, port.symbol, markdownRange(port).c_str(),
                     plainNumber(port.defaultValue).c_str(), markdownUnit(port.unit).c_str(),
                     markdownMeaning(port).c_str());
}

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    using namespace tessavane;
    const bool markdown = argc == 2 && std::strcmp(argv[1], "--markdown") == 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ttl\n       %s --markdown\n", argv[0], argv[0]);
        return 2;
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
    writeHeader(out);
    for (const ControlSpec& control : ControlTable)
        writeControlPort(out, control);
    writeMidiPort(out);
    for (const StatusPortSpec& port : StatusPortTable)
        writeStatusPort(out, port);
    std::fprintf(out, ".\n");
    writeGroups(out);
    return std::fclose(out) == 0 ? 0 : 1;
}
