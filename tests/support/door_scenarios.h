#pragma once

// What the tests of every door to the processor share: a test signal, the
// bit-for-bit comparison, the table of renders (settings, parameter changes
// inside blocks, notes, controllers, rates and block sizes) each door must
// play as the LV2 build does, the LV2 build's render of it, and the typed
// texts every door must read as the window's field does.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavane {

// A signal with something in every range the modules care about: noise and
// a few clicks.
std::vector<float> testSignal(std::size_t frames);

// Adds a failure naming the first frame where the two differ in any bit.
void expectSameBits(const std::vector<float>& actual, const std::vector<float>& expected, const char* what);

double energy(const std::vector<float>& signal, std::size_t from);

// One render's events, for the door under test and the LV2 build.
struct TimedEvent {
    enum Kind { Parameter, NoteOn, NoteOff, Midi } kind;
    std::int64_t frame;
    std::string_view symbol; // Parameter
    double value;            // Parameter; velocity 0..127 for notes
    std::uint8_t status, data1, data2;
};

TimedEvent parameter(std::int64_t frame, std::string_view symbol, double value);
TimedEvent noteOn(std::int64_t frame, int channel, int key, int velocity);
// A note on as a host that speaks in notes (CLAP, VST3) gives it, of
// `velocity` (0 to 1 and beyond it), which MIDI, and so the LV2 build,
// carries as `midiVelocity`.
TimedEvent hostNoteOn(std::int64_t frame, int channel, int key, double velocity, int midiVelocity);
TimedEvent noteOff(std::int64_t frame, int channel, int key);
TimedEvent midi(std::int64_t frame, int status, int data1, int data2);

struct Scenario {
    const char* name;
    double rate;
    std::size_t blockSize;
    std::size_t frames;
    std::vector<std::pair<std::string_view, float>> settings;
    std::vector<TimedEvent> events; // in frame order
    bool notesAsMidi = false;       // notes as the door's MIDI events where it has them, rather than its notes
    bool inPlace = false;
};

void PrintTo(const Scenario& scenario, std::ostream* out);

std::vector<Scenario> scenarios();

struct Render {
    std::vector<float> left;
    std::vector<float> right;
    // Ports 42 to 60 after the last run (the LV2 build's output ports, a
    // door's report).
    std::vector<float> report;
};

// The LV2 build takes a parameter change between two run() calls: the
// render is cut there, and each part runs in the scenario's blocks.
Render renderLv2(const Scenario& scenario);

// Whether any parameter changes inside the render, so that the LV2 render
// was cut and its last block is not the door's.
bool changesParameters(const Scenario& scenario);

// Ports 49, 52, 55 and 58 (the taps' meters), 59 and 60 (the outputs').
bool isMeterPort(std::size_t port);

// A typed text for a control, with tap 1 on a comb (so that its Amount reads
// seconds), and whether it means a value.
struct TypedText {
    const char* symbol;
    const char* text;
    bool meaningful;
};
extern const std::vector<TypedText> typedTexts;

// Texts people type, with the value each means for its control at the
// defaults, or nothing.
struct TypedValue {
    const char* symbol;
    const char* text;
    std::optional<double> value;
};
extern const std::vector<TypedValue> typedValues;

// The row and the parameter id (its port) of the control with this symbol;
// the test fails, and the first control is named, for an unknown symbol.
std::size_t rowOfSymbol(std::string_view symbol);
std::uint32_t portOfSymbol(std::string_view symbol);

// The settings the state tests save and load.
extern const std::vector<std::pair<std::string_view, float>> stateSettings;

// Writes a saved record's 32-bit little-endian word number `index`.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t index, std::uint32_t value);

// Records that are not whole, made from a good one: cut short, longer than
// counted, of another layout or version, with a repeated id, a value that
// is no number or out of its range, or garbage.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damagedRecords(const std::vector<std::uint8_t>& good);

// The greatest magnitude on either output from frame `from` up to `to`.
double peakBetween(const std::vector<float>& left, const std::vector<float>& right, std::size_t from,
                   std::size_t to = SIZE_MAX);

} // namespace tessavane
