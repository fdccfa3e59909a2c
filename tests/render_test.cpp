// tessavane-render end to end: the program is spawned on sound and MIDI
// files made here, loads the built bundle from LV2_PATH like any host, and
// what it writes is read back and measured. tessavane-chords, which writes
// the MIDI files of the chord workflow, is spawned the same way and its
// files read back.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

extern char** environ;

namespace tessavane {
namespace {

using ::testing::HasSubstr;

// A folder of its own for each test, removed afterwards.
struct ScratchDir {
    std::filesystem::path path;

    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessavane-render-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

std::vector<std::uint8_t> readBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- WAV files, written and read here so that the renderer's use of
// libsndfile is checked against an independent reading of the format.

enum class Encoding { Float32, Pcm16 };

struct Sound {
    int rate = 48000;
    int channels = 1;
    Encoding encoding = Encoding::Float32;
    std::vector<float> samples; // interleaved

    std::size_t frames() const { return samples.size() / static_cast<std::size_t>(channels); }
    float at(std::size_t frame, int channel) const
    {
        return samples[frame * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    }
    std::vector<float> channel(int c, std::size_t from, std::size_t to) const
    {
        std::vector<float> out;
        for (std::size_t i = from; i < to; ++i)
            out.push_back(at(i, c));
        return out;
    }
};

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t getLittleEndian(const std::vector<std::uint8_t>& in, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

void writeWav(const std::string& path, const Sound& sound)
{
    const bool isFloat = sound.encoding == Encoding::Float32;
    const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
    const auto dataBytes = static_cast<std::uint32_t>(sound.samples.size() * bytesPerSample);
    const auto channels = static_cast<std::uint32_t>(sound.channels);
    const auto rate = static_cast<std::uint32_t>(sound.rate);
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    putLittleEndian(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLittleEndian(out, 16, 4);
    putLittleEndian(out, isFloat ? 3 : 1, 2);
    putLittleEndian(out, channels, 2);
    putLittleEndian(out, rate, 4);
    putLittleEndian(out, rate * channels * bytesPerSample, 4);
    putLittleEndian(out, channels * bytesPerSample, 2);
    putLittleEndian(out, bytesPerSample * 8, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    putLittleEndian(out, dataBytes, 4);
    for (const float x : sound.samples) {
        if (isFloat) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &x, sizeof bits);
            putLittleEndian(out, bits, 4);
        } else {
            const auto pcm = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
            putLittleEndian(out, static_cast<std::uint16_t>(pcm), 2);
        }
    }
    writeBytes(path, out);
}

// Reads 16-bit PCM and 32-bit float WAV files (also in the extensible
// header); nothing for anything else.
std::optional<Sound> readWav(const std::string& path)
{
    const std::vector<std::uint8_t> in = readBytes(path);
    if (in.size() < 12 || std::memcmp(in.data(), "RIFF", 4) != 0 || std::memcmp(&in[8], "WAVE", 4) != 0)
        return std::nullopt;
    Sound sound;
    std::uint32_t tag = 0;
    std::uint32_t bits = 0;
    for (std::size_t at = 12; at + 8 <= in.size();) {
        const std::uint32_t length = getLittleEndian(in, at + 4, 4);
        const std::size_t body = at + 8;
        if (body + length > in.size())
            return std::nullopt;
        if (std::memcmp(&in[at], "fmt ", 4) == 0) {
            tag = getLittleEndian(in, body, 2);
            sound.channels = static_cast<int>(getLittleEndian(in, body + 2, 2));
            sound.rate = static_cast<int>(getLittleEndian(in, body + 4, 4));
            bits = getLittleEndian(in, body + 14, 2);
            if (tag == 0xFFFE && length >= 26)
                tag = getLittleEndian(in, body + 24, 2);
        } else if (std::memcmp(&in[at], "data", 4) == 0) {
            if (tag == 3 && bits == 32) {
                sound.encoding = Encoding::Float32;
                for (std::size_t i = 0; i + 4 <= length; i += 4) {
                    const std::uint32_t word = getLittleEndian(in, body + i, 4);
                    float x = 0.0f;
                    std::memcpy(&x, &word, sizeof x);
                    sound.samples.push_back(x);
                }
            } else if (tag == 1 && bits == 16) {
                sound.encoding = Encoding::Pcm16;
                for (std::size_t i = 0; i + 2 <= length; i += 2) {
                    const auto pcm = static_cast<std::int16_t>(getLittleEndian(in, body + i, 2));
                    sound.samples.push_back(static_cast<float>(pcm) / 32768.0f);
                }
            } else {
                return std::nullopt;
            }
            return sound;
        }
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

// ---- Standard MIDI Files, byte by byte.

struct TrackBytes {
    std::vector<std::uint8_t> bytes;

    void delta(std::uint32_t ticks)
    {
        std::uint8_t groups[4];
        int count = 0;
        do {
            groups[count++] = static_cast<std::uint8_t>(ticks & 0x7F);
            ticks >>= 7;
        } while (ticks != 0);
        while (count > 1)
            bytes.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
        bytes.push_back(groups[0]);
    }
    void event(std::uint32_t ticks, std::initializer_list<std::uint8_t> message)
    {
        delta(ticks);
        bytes.insert(bytes.end(), message);
    }
    void tempo(std::uint32_t ticks, std::uint32_t microsecondsPerBeat)
    {
        event(ticks,
              {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(microsecondsPerBeat >> 16),
               static_cast<std::uint8_t>(microsecondsPerBeat >> 8), static_cast<std::uint8_t>(microsecondsPerBeat)});
    }
    std::vector<std::uint8_t> ended() const
    {
        TrackBytes done = *this;
        done.event(0, {0xFF, 0x2F, 0x00});
        return done.bytes;
    }
};

std::vector<std::uint8_t> midiFile(std::uint16_t format, std::uint16_t ticksPerBeat,
                                   const std::vector<std::vector<std::uint8_t>>& tracks)
{
    std::vector<std::uint8_t> out{'M', 'T', 'h', 'd', 0, 0, 0, 6};
    const auto bigEndian16 = [&](std::uint32_t v) {
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    };
    bigEndian16(format);
    bigEndian16(static_cast<std::uint32_t>(tracks.size()));
    bigEndian16(ticksPerBeat);
    for (const auto& track : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        const auto length = static_cast<std::uint32_t>(track.size());
        bigEndian16(length >> 16);
        bigEndian16(length & 0xFFFF);
        out.insert(out.end(), track.begin(), track.end());
    }
    return out;
}

// A MIDI file of one note, pressed on the first beat and released on the
// second (96 ticks a beat, 120 BPM).
void writeOneNote(const std::string& path, std::uint8_t note)
{
    TrackBytes notes;
    notes.event(0, {0x90, note, 100});
    notes.event(96, {0x80, note, 0});
    writeBytes(path, midiFile(0, 96, {notes.ended()}));
}

// ---- Running the renderer.

struct RunResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

std::string readText(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// Runs `program` with `args`, with LV2_PATH set to `lv2Path`; its output
// is kept in `dir`.
RunResult runProgram(const ScratchDir& dir, const std::string& program, const std::vector<std::string>& args,
                     const std::string& lv2Path)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "LV2_PATH=", 9) != 0)
            environment.emplace_back(*entry);
    environment.push_back("LV2_PATH=" + lv2Path);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::vector<std::string> command{program};
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const std::string outPath = dir.file("renderer-stdout.txt");
    const std::string errPath = dir.file("renderer-stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    RunResult result;
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = readText(outPath);
    result.err = readText(errPath);
    return result;
}

// Runs tessavane-render with `args`, with LV2_PATH set to `lv2Path` (the
// build tree's bundle folder unless a test says otherwise).
RunResult runRenderer(const ScratchDir& dir, const std::vector<std::string>& args,
                      const std::string& lv2Path = TESSAVANE_BUNDLE_PATH)
{
    return runProgram(dir, TESSAVANE_RENDER_PATH, args, lv2Path);
}

// ---- Measuring.

// Frames of a note value at a tempo: the renderer is expected to honour
// beats x 60 / tempo x rate, rounded to the nearest frame.
std::size_t framesFor(double beats, double tempo, double rate)
{
    return static_cast<std::size_t>(beats * 60.0 / tempo * rate + 0.5);
}

// Squared magnitude of one DFT bin at `hz` (Goertzel) of a Hann-windowed
// stretch.
double powerAt(const std::vector<float>& windowed, double hz, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * hz / rate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const float x : windowed) {
        const double s = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

// The frequency of the strongest component between `low` and `high` Hz: a
// 1 Hz scan, then a 0.05 Hz one around its best.
double peakFrequency(std::vector<float> x, double rate, double low, double high)
{
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i)
        x[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n));
    const auto scan = [&](double from, double to, double step) {
        double best = from;
        double bestPower = -1.0;
        for (double hz = from; hz <= to; hz += step) {
            const double power = powerAt(x, hz, rate);
            if (power > bestPower) {
                bestPower = power;
                best = hz;
            }
        }
        return best;
    };
    const double coarse = scan(low, high, 1.0);
    return scan(coarse - 1.0, coarse + 1.0, 0.05);
}

double noteHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

Sound impulse(int rate, std::size_t frames, float height)
{
    Sound sound;
    sound.rate = rate;
    sound.samples.assign(frames, 0.0f);
    sound.samples[0] = height;
    return sound;
}

// Frames after the first at which either output channel moves away from
// silence.
std::vector<std::size_t> echoFrames(const Sound& out, float threshold)
{
    std::vector<std::size_t> frames;
    for (std::size_t i = 1; i < out.frames(); ++i)
        if (std::fabs(out.at(i, 0)) > threshold || std::fabs(out.at(i, 1)) > threshold)
            frames.push_back(i);
    return frames;
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()) << "no scratch folder"; }

    // Renders `frames` of a constant input at `rate` through tap 1 alone,
    // silenced until the note in the MIDI file `midi` is released, and gives
    // the frame at which the output first moves: the frame at which the
    // release reached the plug-in. 0 if nothing moved or the render failed.
    std::size_t releaseFrame(const std::string& midi, int rate, std::size_t frames)
    {
        Sound dc;
        dc.rate = rate;
        dc.samples.assign(frames, 0.25f);
        writeWav(dir.file("dc.wav"), dc);
        const RunResult run =
            runRenderer(dir, {dir.file("dc.wav"), dir.file("out.wav"), "--midi", midi, "--set", "t1Level=0", "--set",
                              "t2Level=0", "--set", "t3Level=0", "--set", "mix=100", "--set", "feedback=0", "--set",
                              "tempo=300", "--set", "t1Time=0"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::optional<Sound> out = readWav(dir.file("out.wav"));
        if (!out.has_value()) {
            ADD_FAILURE() << "no output";
            return 0;
        }
        EXPECT_EQ(out->frames(), frames);
        for (std::size_t i = 1; i < out->frames(); ++i)
            if (std::fabs(out->at(i, 0) - out->at(0, 0)) > 1e-6f)
                return i;
        return 0;
    }

    ScratchDir dir;
};

// An impulse comes back once per tap, each tap a note value after the one
// before it at the tempo set with --set, and nowhere else; the levels are
// the taps' levels through their equal-power pans.
TEST_F(RenderTest, ImpulseEchoesAtTheFramesTheTempoGives)
{
    const double rate = 48000.0;
    writeWav(dir.file("in.wav"), impulse(48000, 24000, 0.5f));
    const RunResult run = runRenderer(dir, {dir.file("in.wav"),
                                            dir.file("out.wav"),
                                            "--tail",
                                            "1.2",
                                            "--block-size",
                                            "333",
                                            "--set",
                                            "tempo=100",
                                            "--set",
                                            "feedback=0",
                                            "--set",
                                            "mix=100",
                                            "--set",
                                            "t1Time=4",
                                            "--set",
                                            "t2Time=1/8",
                                            "--set",
                                            "t3Time=9",
                                            "--set",
                                            "t4Time=10",
                                            "--set",
                                            "t4Level=50"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("peak"));
    EXPECT_THAT(run.out, HasSubstr("RMS"));
    EXPECT_THAT(run.out, HasSubstr("realtime"));

    const std::optional<Sound> out = readWav(dir.file("out.wav"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->channels, 2);
    EXPECT_EQ(out->encoding, Encoding::Float32);
    ASSERT_EQ(out->frames(), 24000u + 57600u);

    // 1/16, then 1/8, 1/8 D and 1/4 after it: 0.25, 0.75, 1.5, 2.5 beats.
    const std::vector<std::size_t> expected{framesFor(0.25, 100, rate), framesFor(0.75, 100, rate),
                                            framesFor(1.5, 100, rate), framesFor(2.5, 100, rate)};
    EXPECT_EQ(echoFrames(*out, 1e-4f), expected);

    // Levels 80, 65, 50 and 50 % with pans -50, 50, -25, 25.
    const double levels[] = {0.8, 0.65, 0.5, 0.5};
    const double pans[] = {-0.5, 0.5, -0.25, 0.25};
    for (std::size_t tap = 0; tap < 4; ++tap) {
        const double angle = (pans[tap] + 1.0) * std::numbers::pi / 4.0;
        EXPECT_NEAR(out->at(expected[tap], 0), 0.5 * levels[tap] * std::cos(angle), 1e-5) << "tap " << tap + 1;
        EXPECT_NEAR(out->at(expected[tap], 1), 0.5 * levels[tap] * std::sin(angle), 1e-5) << "tap " << tap + 1;
    }
}

// The events of a MIDI file reach the plug-in at the frame their time in
// seconds gives, through a tempo map that changes mid-file and lives on its
// own track: a released note brings a silenced tap in at exactly that frame.
TEST_F(RenderTest, MidiEventsArriveAtTheFramesOfTheTempoMap)
{
    // 96 ticks a beat: a beat at 120 BPM (0.5 s), then 60 BPM. The note is
    // released 72 ticks later, 0.75 s at the new tempo: 1.25 s in all (at
    // 120 BPM throughout it would be 0.875 s).
    TrackBytes tempoTrack;
    tempoTrack.tempo(0, 500000);
    tempoTrack.tempo(96, 1000000);
    TrackBytes notes;
    notes.event(96, {0x90, 69, 127});
    notes.event(72, {0x80, 69, 0});
    writeBytes(dir.file("tempo-map.mid"), midiFile(1, 96, {tempoTrack.ended(), notes.ended()}));

    EXPECT_EQ(releaseFrame(dir.file("tempo-map.mid"), 48000, 72000), 60000u);
}

// An event whose time falls between two frames reaches the plug-in at the
// nearer one, also when that is the later frame. At 44100 Hz and 120 BPM a
// tick of a 96-a-beat file lasts 229.6875 frames.
struct BetweenFramesCase {
    std::uint32_t releaseTick;
    std::size_t frame;
};

TEST_F(RenderTest, MidiEventsBetweenFramesArriveAtTheNearestFrame)
{
    const BetweenFramesCase cases[] = {
        {97, 22280}, // 22279.6875: rounds up, a frame after where cutting the fraction would put it
        {99, 22739}, // 22739.0625: rounds down
    };
    for (const BetweenFramesCase& c : cases) {
        SCOPED_TRACE(c.releaseTick);
        TrackBytes notes;
        notes.tempo(0, 500000);
        notes.event(96, {0x90, 69, 127});
        notes.event(c.releaseTick - 96, {0x80, 69, 0});
        writeBytes(dir.file("between.mid"), midiFile(0, 96, {notes.ended()}));

        EXPECT_EQ(releaseFrame(dir.file("between.mid"), 44100, 44100), c.frame);
    }
}

// A released two-note chord tunes tap 1 (panned hard left) to its first
// note and tap 2 (hard right) to its second; a second chord retunes both.
// With the taps' modules set to Comb, the strongest component of each
// channel follows the notes.
TEST_F(RenderTest, ReleasedChordsRetuneTheCombTaps)
{
    const double rate = 48000.0;
    // A smooth 4 ms pulse a little after each chord's release. Its spectrum
    // falls steeply above 250 Hz, so it excites a comb's fundamental far
    // more than the harmonics and the strongest component of the ringing is
    // the note itself. (Noise would leave each harmonic's share to chance.)
    Sound pulses;
    pulses.samples.assign(96000, 0.0f);
    for (const std::size_t start : {4800u, 52800u})
        for (std::size_t i = 0; i < 192; ++i)
            pulses.samples[start + i] =
                static_cast<float>(0.25 - 0.25 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / 192.0));
    writeWav(dir.file("pulses.wav"), pulses);

    // 480 ticks a beat at 120 BPM; each chord is released 24 ticks (25 ms)
    // after it is pressed, the second one a second after the first.
    const int firstChord[] = {57, 64};
    const int secondChord[] = {62, 69};
    TrackBytes track;
    track.tempo(0, 500000);
    track.event(0, {0x90, 57, 100});
    track.event(0, {0x90, 64, 100});
    track.event(24, {0x80, 57, 0});
    track.event(0, {0x80, 64, 0});
    track.event(936, {0x90, 62, 100});
    track.event(0, {0x90, 69, 100});
    track.event(24, {0x80, 62, 0});
    track.event(0, {0x80, 69, 0});
    writeBytes(dir.file("chords.mid"), midiFile(0, 480, {track.ended()}));

    const RunResult run = runRenderer(dir, {dir.file("pulses.wav"),
                                            dir.file("out.wav"),
                                            "--midi",
                                            dir.file("chords.mid"),
                                            "--set",
                                            "t1Module=Comb",
                                            "--set",
                                            "t2Module=3",
                                            "--set",
                                            "t1Pan=-100",
                                            "--set",
                                            "t2Pan=100",
                                            "--set",
                                            "t1Amount=80",
                                            "--set",
                                            "t2Amount=80",
                                            "--set",
                                            "t1Time=0",
                                            "--set",
                                            "t2Time=0",
                                            "--set",
                                            "tempo=300",
                                            "--set",
                                            "feedback=0",
                                            "--set",
                                            "mix=100"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::optional<Sound> out = readWav(dir.file("out.wav"));
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->frames(), 96000u);

    struct Window {
        double from;
        const int* notes;
    };
    for (const Window window : {Window{0.45, firstChord}, Window{1.45, secondChord}}) {
        const auto from = static_cast<std::size_t>(window.from * rate);
        const std::size_t to = from + 24000;
        for (int channel = 0; channel < 2; ++channel) {
            const double expected = noteHz(window.notes[channel]);
            const double found = peakFrequency(out->channel(channel, from, to), rate, 100.0, 1000.0);
            EXPECT_NEAR(found, expected, expected * 0.005)
                << "channel " << channel << " from " << window.from << " s, note " << window.notes[channel];
        }
    }
}

// Several channels are averaged to mono, and the output keeps the input's
// rate and sample encoding; --tail adds that much silence at the end. Each
// file's first frame averages to 0.4.
TEST_F(RenderTest, MixesChannelsToMonoAndKeepsTheInputFormat)
{
    const std::vector<std::vector<float>> firstFrames{
        {0.4f}, {0.6f, 0.2f}, {0.6f, 0.2f, 0.4f}, {0.9f, 0.1f, 0.3f, 0.3f}, {0.6f, 0.2f, 0.4f, 0.7f, 0.1f}};
    for (const std::vector<float>& first : firstFrames) {
        const auto channels = static_cast<int>(first.size());
        SCOPED_TRACE(std::to_string(channels) + " channels");
        Sound input;
        input.rate = 44100;
        input.channels = channels;
        input.encoding = Encoding::Pcm16;
        input.samples.assign(first.size() * 22050, 0.0f);
        std::copy(first.begin(), first.end(), input.samples.begin());
        writeWav(dir.file("input.wav"), input);

        std::filesystem::remove(dir.file("out.wav"));
        const RunResult run = runRenderer(dir, {dir.file("input.wav"), dir.file("out.wav"), "--tail", "0.5", "--set",
                                                "mix=100", "--set", "feedback=0"});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<Sound> out = readWav(dir.file("out.wav"));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->rate, 44100);
        EXPECT_EQ(out->channels, 2);
        EXPECT_EQ(out->encoding, Encoding::Pcm16);
        EXPECT_EQ(out->frames(), 22050u + 22050u);

        // Tap 1 (level 80 %, pan -50) half a beat later at 120 BPM.
        const std::size_t echo = framesFor(0.5, 120, 44100);
        ASSERT_LT(echo, out->frames());
        EXPECT_NEAR(out->at(echo, 0), 0.4 * 0.8 * std::cos(std::numbers::pi / 8.0), 2e-4);
    }
}

// --preset starts from a preset of the bundle; --set, applied after it,
// overrides it. The first echo of "Dotted-eighth groove" sits a dotted
// eighth after the impulse at its tempo, or at the tempo --set gives.
TEST_F(RenderTest, PresetSetsTheControlsAndSetOverridesIt)
{
    const double rate = 48000.0;
    writeWav(dir.file("in.wav"), impulse(48000, 36000, 0.5f));
    struct Case {
        std::vector<std::string> extra;
        double tempo;
    };
    for (const Case& c : {Case{{}, 120.0}, Case{{"--set", "tempo=90"}, 90.0}}) {
        std::vector<std::string> args{dir.file("in.wav"), dir.file("out.wav"), "--preset", "dotted-eighth GROOVE"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const RunResult run = runRenderer(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<Sound> out = readWav(dir.file("out.wav"));
        ASSERT_TRUE(out.has_value());
        const std::vector<std::size_t> echoes = echoFrames(*out, 1e-3f);
        ASSERT_FALSE(echoes.empty());
        EXPECT_EQ(echoes.front(), framesFor(0.75, c.tempo, rate)) << "tempo " << c.tempo;
    }

    const RunResult listing = runRenderer(dir, {"--list-presets"});
    ASSERT_EQ(listing.status, 0) << listing.err;
    EXPECT_THAT(listing.out, HasSubstr("Dotted-eighth groove\n"));
    EXPECT_THAT(listing.out, HasSubstr("Comb chord pad\n"));
}

// A stepped control's names are read in any letter case, like preset
// names: each spelling renders what the control's index does.
TEST_F(RenderTest, SetReadsStepNamesInAnyLetterCase)
{
    writeWav(dir.file("in.wav"), impulse(48000, 24000, 0.5f));
    const auto render = [this](const std::string& module, const std::string& time) {
        std::filesystem::remove(dir.file("out.wav"));
        const RunResult run = runRenderer(
            dir, {dir.file("in.wav"), dir.file("out.wav"), "--set", "t1Module=" + module, "--set", "t2Time=" + time});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::optional<Sound> out = readWav(dir.file("out.wav"));
        return out ? out->samples : std::vector<float>{};
    };
    const std::vector<float> byIndex = render("3", "8");
    ASSERT_FALSE(byIndex.empty());
    for (const auto& [module, time] : {std::pair{"Comb", "1/4 T"}, {"comb", "1/4 t"}, {"COMB", "1/4 t"}}) {
        SCOPED_TRACE(std::string(module) + ", " + time);
        EXPECT_TRUE(render(module, time) == byIndex) << "renders otherwise than t1Module=3 t2Time=8";
    }
}

// A folder on LV2_PATH may be given relative to where the renderer runs, as
// in `LV2_PATH=build/bundles`, beside folders that do not exist.
TEST_F(RenderTest, FindsTheBundleOnARelativeLv2Path)
{
    writeWav(dir.file("in.wav"), impulse(48000, 4800, 0.5f));
    const std::string relative = std::filesystem::relative(TESSAVANE_BUNDLE_PATH).string();
    ASSERT_NE(relative.front(), '/');
    const RunResult run = runRenderer(dir, {dir.file("in.wav"), dir.file("out.wav")}, "no-such-folder::" + relative);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(readWav(dir.file("out.wav")).has_value());
}

// Every kind of bad input ends the run with a non-zero status and a message
// that names the problem, and leaves no output behind.
TEST_F(RenderTest, BadInputIsRefusedWithAMessageThatNamesIt)
{
    writeWav(dir.file("in.wav"), impulse(48000, 4800, 0.5f));
    writeBytes(dir.file("text.wav"), {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o', '\n'});
    writeBytes(dir.file("not-midi.mid"), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0, 0, 0});
    TrackBytes notes;
    notes.event(0, {0x90, 60, 100});
    notes.event(96, {0x80, 60, 0});
    // The last six bytes cut off. Copied rather than resized: GCC 12 at -O3
    // cannot see that the file is longer than six bytes and reports a
    // false overflow (-Wstringop-overflow) for a shrinking resize.
    const std::vector<std::uint8_t> whole = midiFile(0, 96, {notes.ended()});
    writeBytes(dir.file("truncated.mid"), {whole.begin(), whole.end() - 6});
    // A data byte where a status byte must stand, with no running status
    // to fall back on.
    TrackBytes garbled;
    garbled.event(0, {0x3C, 0x40});
    writeBytes(dir.file("garbled.mid"), midiFile(0, 96, {garbled.ended()}));
    std::filesystem::create_directory(dir.path / "no-bundles");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
        std::string lv2Path = TESSAVANE_BUNDLE_PATH;
    };
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.wav");
    const std::vector<Case> cases{
        {"missing input", {dir.file("absent.wav"), out}, "input file '" + dir.file("absent.wav") + "' does not exist"},
        {"unknown format", {dir.file("text.wav"), out}, "cannot read sound file '" + dir.file("text.wav") + "'"},
        {"missing MIDI file",
         {in, out, "--midi", dir.file("absent.mid")},
         "MIDI file '" + dir.file("absent.mid") + "' does not exist"},
        {"not a MIDI file",
         {in, out, "--midi", dir.file("not-midi.mid")},
         "malformed MIDI file '" + dir.file("not-midi.mid") + "'"},
        {"truncated MIDI file", {in, out, "--midi", dir.file("truncated.mid")}, "truncated"},
        {"garbled MIDI events",
         {in, out, "--midi", dir.file("garbled.mid")},
         "malformed MIDI file '" + dir.file("garbled.mid") + "'"},
        {"plug-in not found", {in, out}, "not found on LV2_PATH", dir.file("no-bundles")},
        {"unknown control", {in, out, "--set", "echo=3"}, "the plug-in has no control 'echo'"},
        {"value above the range", {in, out, "--set", "t1Level=101"}, "101 is out of range; t1Level takes 0 to 100"},
        {"value below the range", {in, out, "--set", "tempo=20"}, "20 is out of range; tempo takes 40 to 300"},
        {"fraction for a stepped control",
         {in, out, "--set", "t1Module=1.5"},
         "t1Module takes whole numbers from 0 to 4"},
        {"not a number", {in, out, "--set", "feedback=loud"}, "'loud' is not a number; feedback takes 0 to 100"},
        {"setting without a value", {in, out, "--set", "feedback"}, "SYMBOL=VALUE"},
        {"unknown preset", {in, out, "--preset", "Nope"}, "no preset named 'Nope'"},
        {"block size 0", {in, out, "--block-size", "0"}, "--block-size"},
        {"output missing", {in}, "INPUT and OUTPUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = runRenderer(dir, c.args, c.lv2Path);
        EXPECT_NE(run.status, 0);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The output never replaces an input, whatever path names it.
TEST_F(RenderTest, RefusesToOverwriteItsInputs)
{
    writeWav(dir.file("in.wav"), impulse(48000, 4800, 0.5f));
    writeOneNote(dir.file("notes.mid"), 60);
    std::filesystem::create_directory(dir.path / "sub");
    std::filesystem::create_symlink(dir.path / "in.wav", dir.path / "link.wav");
    const std::vector<std::uint8_t> sound = readBytes(dir.file("in.wav"));
    const std::vector<std::uint8_t> midi = readBytes(dir.file("notes.mid"));

    const std::string in = dir.file("in.wav");
    for (const std::string& output : {in, dir.file("sub/../in.wav"), dir.file("link.wav"), dir.file("notes.mid")}) {
        SCOPED_TRACE(output);
        const RunResult run = runRenderer(dir, {in, output, "--midi", dir.file("notes.mid")});
        EXPECT_NE(run.status, 0);
        EXPECT_THAT(run.err, HasSubstr("refusing to write '" + output + "'"));
    }
    EXPECT_EQ(readBytes(dir.file("in.wav")), sound);
    EXPECT_EQ(readBytes(dir.file("notes.mid")), midi);
}

// The options may stand before the file names (as the README shows them),
// between them or after them, in long form, short form or as --name=value:
// every order renders the same file, and the options take effect. Each
// option in turn stands last before the file names, where one that took
// more than its value would swallow them.
TEST_F(RenderTest, OptionsAndFileNamesInAnyOrderRenderTheSame)
{
    writeWav(dir.file("in.wav"), impulse(48000, 24000, 0.5f));
    writeOneNote(dir.file("notes.mid"), 64);
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.wav");
    const std::string midi = dir.file("notes.mid");

    struct Option {
        const char* longName;
        const char* shortName;
        std::string value;
    };
    const std::vector<Option> options{{"--preset", "-p", "Dotted-eighth groove"},
                                      {"--set", "-s", "tempo=96"},
                                      {"--set", "-s", "t1Time=1/8 D"},
                                      {"--set", "-s", "feedback=0"},
                                      {"--midi", "-m", midi},
                                      {"--tail", "-t", "0.5"},
                                      {"--block-size", "-b", "100"}};
    enum class Form { Long, Short, Joined };
    // The options from `first` on, then those before it, in one form.
    const auto written = [&options](std::size_t first, Form form) {
        std::vector<std::string> args;
        for (std::size_t k = 0; k < options.size(); ++k) {
            const Option& option = options[(first + k) % options.size()];
            if (form == Form::Joined) {
                args.push_back(std::string(option.longName) + "=" + option.value);
            } else {
                args.emplace_back(form == Form::Long ? option.longName : option.shortName);
                args.push_back(option.value);
            }
        }
        return args;
    };
    const auto joined = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    const RunResult reference = runRenderer(dir, joined({in, out}, written(0, Form::Long)));
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::optional<Sound> rendered = readWav(out);
    ASSERT_TRUE(rendered.has_value());
    EXPECT_EQ(rendered->frames(), 24000u + 24000u);
    const std::vector<std::size_t> echoes = echoFrames(*rendered, 1e-3f);
    ASSERT_FALSE(echoes.empty());
    EXPECT_EQ(echoes.front(), framesFor(0.75, 96, 48000.0));
    // The samples, not the file's bytes: a float WAV also holds the time
    // its peaks were measured.
    const std::vector<float> expected = rendered->samples;

    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<Case> cases;
    for (std::size_t last = 0; last < options.size(); ++last)
        cases.push_back({std::string("options first, ") + options[last].longName + " " + options[last].value + " last",
                         joined(written(last + 1, Form::Long), {in, out})});
    cases.push_back({"options between the file names", joined(joined({in}, written(0, Form::Long)), {out})});
    cases.push_back({"short options first", joined(written(0, Form::Short), {in, out})});
    cases.push_back({"name=value options first", joined(written(0, Form::Joined), {in, out})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(out);
        const RunResult run = runRenderer(dir, c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<Sound> sound = readWav(out);
        ASSERT_TRUE(sound.has_value());
        EXPECT_TRUE(sound->samples == expected) << "the output differs from the one with the file names first";
    }
}

// ---- tessavane-chords

// The note events of a Standard MIDI File, in the order of their times, read
// here independently of the library that writes them.
struct NoteEvent {
    std::uint32_t tick;
    std::uint8_t status;
    std::uint8_t note;
    std::uint8_t velocity;
    bool operator==(const NoteEvent&) const = default;
};

struct ReadMidi {
    std::uint16_t ticksPerBeat = 0;
    std::uint32_t microsecondsPerBeat = 0;
    std::vector<NoteEvent> notes;
};

std::uint32_t variableLength(const std::vector<std::uint8_t>& bytes, std::size_t& at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4 && at < bytes.size(); ++i) {
        const std::uint8_t byte = bytes[at++];
        value = (value << 7) | (byte & 0x7Fu);
        if ((byte & 0x80) == 0)
            break;
    }
    return value;
}

std::uint32_t bigEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

std::optional<ReadMidi> readMidiFile(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = readBytes(path);
    if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        return std::nullopt;
    ReadMidi midi;
    midi.ticksPerBeat = static_cast<std::uint16_t>(bigEndian(bytes, 12, 2));
    std::size_t chunk = 8 + bigEndian(bytes, 4, 4);
    while (chunk + 8 <= bytes.size()) {
        const std::size_t end = std::min(bytes.size(), chunk + 8 + bigEndian(bytes, chunk + 4, 4));
        const bool track = std::memcmp(bytes.data() + chunk, "MTrk", 4) == 0;
        std::size_t at = chunk + 8;
        std::uint32_t tick = 0;
        std::uint8_t status = 0;
        while (track && at < end) {
            tick += variableLength(bytes, at);
            if (at < end && (bytes[at] & 0x80) != 0)
                status = bytes[at++]; // otherwise the running status holds
            if (status == 0xFF) {
                const std::uint8_t type = bytes[at++];
                const std::uint32_t length = variableLength(bytes, at);
                if (type == 0x51 && length == 3)
                    midi.microsecondsPerBeat = bigEndian(bytes, at, 3);
                at += length;
            } else if (status == 0xF0 || status == 0xF7) {
                at += variableLength(bytes, at);
            } else if ((status & 0xE0) == 0xC0) {
                at += 1;
            } else if (at + 2 <= end) {
                if ((status & 0xE0) == 0x80)
                    midi.notes.push_back({tick, status, bytes[at], bytes[at + 1]});
                at += 2;
            } else {
                return std::nullopt;
            }
        }
        chunk = end;
    }
    std::stable_sort(midi.notes.begin(), midi.notes.end(),
                     [](const NoteEvent& a, const NoteEvent& b) { return a.tick < b.tick; });
    return midi;
}

RunResult runChords(const ScratchDir& dir, const std::vector<std::string>& args)
{
    return runProgram(dir, TESSAVANE_CHORDS_PATH, args, TESSAVANE_BUNDLE_PATH);
}

// Each chord is pressed at its beat with the velocity and released together
// the hold later; notes are numbers or names with sharps and flats, A3 = 57.
TEST_F(RenderTest, ChordsWritesEachChordPressedAndReleasedAtItsBeats)
{
    struct Pressed {
        double beat;
        std::vector<std::uint8_t> notes;
        double releasedAt;
        std::uint8_t velocity;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double tempo;
        std::vector<Pressed> chords;
    };
    const std::vector<Case> cases{
        {"A minor by name", {"0:A3,C4,E4"}, 120.0, {{0.0, {57, 60, 64}, 0.5, 100}}},
        {"by number", {"0:57,60,64"}, 120.0, {{0.0, {57, 60, 64}, 0.5, 100}}},
        {"sharps, flats and the ends of the range", {"1.5:C#4,Db4,C-1,G9"}, 120.0, {{1.5, {61, 61, 0, 127}, 2.0, 100}}},
        {"two chords, tempo, hold and velocity",
         {"--tempo", "90", "--hold", "1.25", "--velocity", "64", "0:A3,C4,E4", "2:F3,A3,C4"},
         90.0,
         {{0.0, {57, 60, 64}, 1.25, 64}, {2.0, {53, 57, 60}, 3.25, 64}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("chords.mid");
        std::filesystem::remove(path);
        std::vector<std::string> args{path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = runChords(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::optional<ReadMidi> midi = readMidiFile(path);
        ASSERT_TRUE(midi.has_value());
        ASSERT_GT(midi->ticksPerBeat, 0);
        EXPECT_EQ(midi->microsecondsPerBeat, static_cast<std::uint32_t>(std::lround(60'000'000.0 / c.tempo)));

        const auto tickOf = [&midi](double beat) { return static_cast<std::uint32_t>(beat * midi->ticksPerBeat); };
        std::vector<NoteEvent> expected;
        for (const Pressed& chord : c.chords) {
            for (const std::uint8_t note : chord.notes)
                expected.push_back({tickOf(chord.beat), 0x90, note, chord.velocity});
            for (const std::uint8_t note : chord.notes)
                expected.push_back({tickOf(chord.releasedAt), 0x80, note, 0});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const NoteEvent& a, const NoteEvent& b) { return a.tick < b.tick; });
        EXPECT_EQ(midi->notes, expected);
    }
}

TEST_F(RenderTest, ChordsRefusesWhatIsNotAChord)
{
    const std::string path = dir.file("chords.mid");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{path, "0:H3"}, "note 'H3'"},
        {{path, "0:128"}, "note '128'"},
        {{path, "0:G#9"}, "note 'G#9'"},
        {{path, "A3,C4"}, "chord 'A3,C4'"},
        {{path, "-1:A3"}, "chord '-1:A3'"},
        {{path}, "CHORDS"},
        {{path, "--velocity", "0", "0:A3"}, "--velocity"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult run = runChords(dir, c.args);
        EXPECT_NE(run.status, 0);
        EXPECT_THAT(run.err + run.out, HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
} // namespace tessavane
