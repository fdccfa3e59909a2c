// tessavane-chords: writes a Standard MIDI File of chords, each pressed at a
// beat and released together a while later. Tessavane retunes its taps when
// a chord is released, so this is all the chord workflow needs.
//
//   tessavane-chords [--tempo BPM] [--hold BEATS] [--velocity V] OUT.mid BEAT:NOTES...
//
// NOTES is a comma-separated list of MIDI note numbers or names (A3 = 57,
// C4 = 60, sharps as C#4, flats as Db4); "0:A3,C4,E4" presses A minor on
// the first beat.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>
#include <smf.h>

namespace tessavane {
namespace {

// The file's time grid: half a beat is 480 pulses, and times between pulses go to the nearest one.
constexpr int pulsesPerBeat = 960;

struct Chord {
    double beat = 0.0;
    std::vector<int> notes;
};

// Lets a unique_ptr own the file, so that an exception on the way frees it together with the
// tracks and events attached to it.
struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

// The whole of `text` as a number, or nothing.
template <typename Number> std::optional<Number> parseNumber(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "60x" reads as 60 with end short
    // of the text and is refused here. Empty text and values too large for the type come back as
    // errors.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A leading digit selects the number form, anything else the name form. Both return 0 to 127 or
// throw with the offending text in the message.
int noteNumber(const std::string& text)
{
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text[0]))) {
        const std::optional<int> number = parseNumber<int>(text);
        if (number && *number >= 0 && *number <= 127)
            return *number;
        throw std::runtime_error("note '" + text + "' is not a MIDI note number 0 to 127");
    }
    // Semitones above C, indexed by letter. Octaves start at C, so A and B are the highest entries
    // although they come first.
    static const int pitchClasses[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    const char letter = text.empty() ? '?' : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G')
        throw std::runtime_error("note '" + text + "' is neither a number nor a name like A3 or C#4");
    int pitch = pitchClasses[letter - 'A'];
    // Position of the octave, moved on by one if a sharp or flat sign comes first. Only a
    // lower-case b in second place is a flat, so "bb3" is B flat: 11 - 1 + 48 = 58.
    std::size_t at = 1;
    if (at < text.size() && (text[at] == '#' || text[at] == 'b'))
        pitch += text[at++] == '#' ? 1 : -1;
    const std::optional<int> octave = parseNumber<int>(std::string_view(text).substr(at));
    // A3 gives 12 * 4 + 9 = 57. A missing or malformed octave becomes -1, which the range check
    // below turns into the same error as a note out of range. The check comes after the
    // accidental, so Cb4 is accepted as 59 while Cb-1 is refused.
    const int number = octave ? 12 * (*octave + 1) + pitch : -1;
    if (number < 0 || number > 127)
        throw std::runtime_error("note '" + text + "' is not a note from C-1 to G9");
    return number;
}

Chord parseChord(const std::string& text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        throw std::runtime_error("chord '" + text + "' is not of the form BEAT:NOTE,NOTE,...");
    Chord chord;
    const std::optional<double> beat = parseNumber<double>(std::string_view(text).substr(0, colon));
    // Written as a negated comparison so that a NaN, which from_chars can read, is refused along
    // with negative beats.
    if (!beat || !(*beat >= 0.0))
        throw std::runtime_error("chord '" + text + "' does not start at a beat of 0 or later");
    chord.beat = *beat;
    std::size_t start = colon + 1;
    // The bound includes text.size() so that an empty last note, as in "0:" or "0:A3,", still
    // reaches noteNumber and is refused. After the last note, start is one past the size and the
    // loop ends.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        chord.notes.push_back(noteNumber(text.substr(start, comma - start)));
        start = comma + 1;
    }
    return chord;
}

// The pulses count from the start of the track, not from the previous event. Once added, the event
// belongs to the track and is freed with it.
void addEvent(smf_track_t* track, int pulses, int status, int data1, int data2)
{
    smf_event_t* event = smf_event_new_from_bytes(status, data1, data2);
    if (event == nullptr)
        throw std::runtime_error("could not build a MIDI event");
    smf_track_add_event_pulses(track, event, pulses);
}

void writeChords(const std::string& path, double tempo, double hold, int velocity, const std::vector<Chord>& chords)
{
    std::unique_ptr<smf_t, SmfDeleter> smf{smf_new()};
    if (!smf || smf_set_ppqn(smf.get(), pulsesPerBeat) != 0)
        throw std::runtime_error("could not start a MIDI file");
    smf_track_t* track = smf_track_new();
    // The track joins the file before it gets any events, because libsmf works out their times
    // through the file the track belongs to.
    smf_add_track(smf.get(), track);

    // MIDI files store tempo as microseconds per beat: 120 BPM becomes 500,000.
    const auto microseconds = static_cast<long>(std::lround(60'000'000.0 / tempo));
    unsigned char tempoEvent[6] = {0xFF,
                                   0x51,
                                   0x03,
                                   static_cast<unsigned char>(microseconds >> 16),
                                   static_cast<unsigned char>(microseconds >> 8),
                                   static_cast<unsigned char>(microseconds)};
    smf_track_add_event_pulses(track, smf_event_new_from_pointer(tempoEvent, sizeof tempoEvent), 0);
    for (const Chord& chord : chords) {
        const int on = static_cast<int>(std::lround(chord.beat * pulsesPerBeat));
        // Rounded from the sum, so the release is off by half a pulse at most. A chord on beat 4
        // held for 0.5 runs from pulse 3840 to 4320.
        const int off = static_cast<int>(std::lround((chord.beat + hold) * pulsesPerBeat));
        for (const int note : chord.notes)
            addEvent(track, on, 0x90, note, velocity);
        // All the releases share one pulse, so the chord ends as a whole. The next chord may start
        // earlier than this, as libsmf keeps the track's events in time order.
        for (const int note : chord.notes)
            addEvent(track, off, 0x80, note, 0);
    }
    if (smf_save(smf.get(), path.c_str()) != 0)
        throw std::runtime_error("could not write '" + path + "'");
}

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    using namespace tessavane;
    CLI::App app{"Writes a Standard MIDI File of chords, each pressed at a beat and released together.",
                 "tessavane-chords"};
    std::string path;
    std::vector<std::string> chordTexts;
    double tempo = 120.0;
    double hold = 0.5;
    int velocity = 100;
    app.add_option("OUTPUT", path, "MIDI file to write")->required()->type_name("FILE");
    app.add_option("CHORDS", chordTexts, "e.g. 0:A3,C4,E4 4:57,60,65: a chord on beat 0, another on beat 4")
        ->required()
        ->type_name("BEAT:NOTE,NOTE,...");
    app.add_option("--tempo", tempo, "beats per minute")
        ->type_name("BPM")
        ->check(CLI::Range(1.0, 1000.0))
        ->capture_default_str();
    app.add_option("--hold", hold, "beats from pressing a chord to releasing it")
        ->type_name("BEATS")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    // Starts at 1 because a note-on with velocity 0 would count as a release.
    app.add_option("--velocity", velocity, "note-on velocity")
        ->type_name("VELOCITY")
        ->check(CLI::Range(1, 127))
        ->capture_default_str();
    // The macro returns from main by itself after a parsing error or a request for help.
    CLI11_PARSE(app, argc, argv);
    try {
        // Every chord is parsed before anything is written, so a mistake in the last one leaves an
        // existing output file untouched.
        std::vector<Chord> chords;
        for (const std::string& text : chordTexts)
            chords.push_back(parseChord(text));
        writeChords(path, tempo, hold, velocity, chords);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessavane-chords: %s\n", error.what());
        return 1;
    }
    return 0;
}
