// Writes the plug-in description (tessavane.ttl) of the bundle. The control
// ports come straight from the parameter table, so the symbols, ranges and
// defaults a host reads can never drift from what the plug-in accepts.

#include <cmath>
#include <cstdio>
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

void writeControlPort(std::FILE* out, const ParameterSpec& spec, const PortPresentation& shown)
{
    std::fprintf(out, R"(, [
        a lv2:InputPort, lv2:ControlPort ;
        lv2:index %u ;
        lv2:symbol "%s" ;
        lv2:name "%s" ;
        lv2:default %s ;
        lv2:minimum %s ;
        lv2:maximum %s)",
                 spec.port, spec.symbol, shown.name, decimal(spec.defaultValue).c_str(),
                 decimal(spec.minimum).c_str(), decimal(spec.maximum).c_str());
    if (const char* unit = unitName(shown.unit))
        std::fprintf(out, " ;\n        units:unit %s", unit);
    if (std::strcmp(spec.symbol, "tempo") == 0)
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

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    using namespace tessavane;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.ttl MINOR MICRO\n", argv[0]);
        return 2;
    }
    for (std::size_t row = 0; row < controlCount; ++row) {
        if (std::strcmp(ParameterTable[row].symbol, portPresentations[row].symbol) != 0) {
            std::fprintf(stderr, "row %zu: presentation of %s stands beside %s\n", row,
                         portPresentations[row].symbol, ParameterTable[row].symbol);
            return 1;
        }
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
