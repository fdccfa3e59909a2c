#include "replay/session.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "params/control_table.h"

namespace tessavane::replay {
namespace {

// splitmix64: the same numbers from the same seed on every compiler and
// library, which the standard distributions do not promise.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed) {}

    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t count) { return count == 0 ? 0 : next() % count; }
    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
    }
    bool percent(std::uint64_t chance) { return below(100) < chance; }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double real(double low, double high) { return low + (high - low) * unit(); }
    // 1 to `most`, each power of two as likely as the next.
    std::uint32_t spread(std::uint32_t most)
    {
        const auto bits = static_cast<std::uint32_t>(std::bit_width(most));
        const std::uint32_t base = std::uint32_t{1} << below(bits);
        return std::min(most, base + static_cast<std::uint32_t>(below(base)));
    }

private:
    std::uint64_t state;
};

constexpr std::array<double, 11> commonRates{8000,  11025, 16000, 22050,  32000, 44100,
                                             48000, 88200, 96000, 176400, 192000};

float bitsAsFloat(std::uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

bool integerRow(std::size_t row)
{
    return ControlTable[row].integer;
}

float inRange(Random& random, std::size_t row)
{
    const ControlSpec& control = ControlTable[row];
    if (integerRow(row))
        return static_cast<float>(
            random.between(static_cast<std::int64_t>(control.minimum), static_cast<std::int64_t>(control.maximum)));
    switch (random.below(8)) {
    case 0:
        return control.minimum;
    case 1:
        return control.maximum;
    case 2:
        return control.defaultValue;
    default:
        return static_cast<float>(random.real(control.minimum, control.maximum));
    }
}

// The settings that make echoes come back, and feed back, within a short
// session: fast tempi, short note values, much feedback, loud taps.
float echoingValue(Random& random, std::size_t row)
{
    if (row == tempoRow)
        return static_cast<float>(random.real(150.0, 300.0));
    if (row == fbTimeRow)
        return static_cast<float>(random.between(0, 9));
    if (row == FeedbackRow)
        return static_cast<float>(random.real(40.0, 98.0));
    if (row >= firstTapRow) {
        switch ((row - firstTapRow) % controlsPerTap) {
        case TapTime:
            return static_cast<float>(random.between(0, 8));
        case TapLevel:
            return static_cast<float>(random.real(40.0, 100.0));
        case TapOctave:
            return static_cast<float>(random.between(1, 6));
        default:
            break;
        }
    }
    return inRange(random, row);
}

// A value a host may leave in a port: beyond the range, not a number,
// infinite, denormal, signed zero, or between the steps of an integer row.
float oddValue(Random& random, std::size_t row, bool betweenSteps)
{
    const ControlSpec& control = ControlTable[row];
    switch (random.below(betweenSteps && integerRow(row) ? 10 : 9)) {
    case 0:
        return control.minimum - static_cast<float>(random.real(0.001, 1000.0));
    case 1:
        return control.maximum + static_cast<float>(random.real(0.001, 1000.0));
    case 2:
        return bitsAsFloat(random.percent(50) ? 0x7FC00000u
                                              : 0xFFC00000u | static_cast<std::uint32_t>(random.below(0x3FFFFF)));
    case 3:
        return std::numeric_limits<float>::infinity();
    case 4:
        return -std::numeric_limits<float>::infinity();
    case 5:
        return bitsAsFloat(static_cast<std::uint32_t>(1 + random.below(0x7FFFFF)) |
                           (random.percent(50) ? 0x80000000u : 0u));
    case 6:
        return random.percent(50) ? -0.0f : 0.0f;
    case 7:
        return random.percent(50) ? 1e30f : -1e30f;
    case 8:
        return control.maximum;
    default: {
        constexpr std::array<float, 5> fractions{0.5f, 0.49f, 0.51f, 0.25f, 0.75f};
        return std::floor(inRange(random, row)) + fractions[random.below(fractions.size())];
    }
    }
}

// How a session's host behaves throughout.
struct Profile {
    // Keeps to what a CLAP host can say too: every control connected and
    // a number at activation, integer rows on their steps.
    bool clapHost = false;
    bool hostTempo = false;
    std::uint32_t controlChurn = 10; // percent of blocks that move controls
    std::uint32_t oddShare = 20;     // percent of moved values that are odd
    std::uint32_t midiDensity = 2;
    std::uint32_t portChurn = 2;
    std::uint32_t bypassChurn = 4;
    std::uint32_t unsorted = 20;
    std::uint32_t inPlace = 0;
    std::uint32_t blockRegime = 0;
    std::uint32_t fixedBlock = 512;
    std::uint32_t budget = 48000; // frames
    std::size_t maxSteps = 120;
};

Profile makeProfile(Random& random, double rate)
{
    Profile profile;
    profile.clapHost = random.percent(55);
    profile.hostTempo = profile.clapHost && random.percent(40);
    profile.controlChurn = static_cast<std::uint32_t>(random.below(40));
    profile.oddShare = static_cast<std::uint32_t>(random.below(45));
    profile.midiDensity = static_cast<std::uint32_t>(random.below(7));
    profile.portChurn = random.percent(30) ? static_cast<std::uint32_t>(random.below(8)) : 0;
    profile.bypassChurn = random.percent(50) ? static_cast<std::uint32_t>(random.below(12)) : 0;
    profile.unsorted = random.percent(50) ? static_cast<std::uint32_t>(random.below(80)) : 0;
    profile.inPlace = random.percent(30) ? (random.percent(50) ? 100 : 30) : 0;
    profile.blockRegime = static_cast<std::uint32_t>(random.below(4));
    constexpr std::array<std::uint32_t, 9> hostBlocks{32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
    profile.fixedBlock = hostBlocks[random.below(hostBlocks.size())];
    // Mostly short sessions, some long enough for many rounds of feedback.
    const double seconds = random.percent(70) ? random.real(0.1, 1.5) : random.real(1.5, 5.0);
    profile.budget = static_cast<std::uint32_t>(seconds * rate);
    profile.maxSteps = random.percent(80) ? 40 : 120;
    return profile;
}

std::uint32_t blockSize(Random& random, const Profile& profile)
{
    if (random.percent(2))
        return 0;
    switch (profile.blockRegime) {
    case 0: // a host's fixed block, now and then a shorter one
        return random.percent(90) ? profile.fixedBlock
                                  : 1 + static_cast<std::uint32_t>(random.below(profile.fixedBlock));
    case 1:
        return random.spread(8192);
    case 2:
        return 1 + static_cast<std::uint32_t>(random.below(24));
    default:
        return random.percent(50) ? random.spread(64) : random.spread(8192);
    }
}

// The MIDI a player and a sloppy host send, kept with the notes held.
struct Performer {
    std::vector<std::array<std::uint8_t, 2>> held; // channel, key

    SessionEvent message(Random& random)
    {
        SessionEvent event;
        const auto channel = static_cast<std::uint8_t>(random.percent(80) ? 0 : random.below(16));
        const auto set = [&](std::initializer_list<std::uint8_t> bytes) {
            event.size = static_cast<std::uint8_t>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), event.bytes.begin());
        };
        const auto data = [&] { return static_cast<std::uint8_t>(random.below(128)); };
        const auto anyByte = [&] { return static_cast<std::uint8_t>(random.below(256)); };
        switch (random.below(24)) {
        case 0:
        case 1:
        case 2:
        case 3:
            if (held.size() < 5) {
                const auto key =
                    static_cast<std::uint8_t>(random.percent(15) ? random.below(24) : random.between(36, 96));
                held.push_back({channel, key});
                set({static_cast<std::uint8_t>(0x90 | channel), key,
                     static_cast<std::uint8_t>(random.between(1, 127))});
                break;
            }
            [[fallthrough]];
        case 4:
        case 5:
        case 6:
            if (!held.empty()) {
                const std::size_t which = random.below(held.size());
                const auto [heldChannel, key] = held[which];
                held.erase(held.begin() + static_cast<std::ptrdiff_t>(which));
                if (random.percent(70))
                    set({static_cast<std::uint8_t>(0x80 | heldChannel), key, data()});
                else
                    set({static_cast<std::uint8_t>(0x90 | heldChannel), key, 0});
                break;
            }
            [[fallthrough]];
        case 7:
        case 8:
        case 9:
            set({static_cast<std::uint8_t>(0xB0 | channel), static_cast<std::uint8_t>(random.between(16, 31)), data()});
            break;
        case 10:
            set({static_cast<std::uint8_t>(0xB0 | channel), 120, data()});
            break;
        case 11: // another controller: ignored, but it still cuts
            set({static_cast<std::uint8_t>(0xB0 | channel),
                 static_cast<std::uint8_t>(random.percent(50) ? random.below(16) : random.between(32, 127)), data()});
            break;
        case 12: // program change, channel pressure
            set({static_cast<std::uint8_t>((random.percent(50) ? 0xC0 : 0xD0) | channel), data()});
            break;
        case 13: // clock and other one-byte real-time messages
            set({static_cast<std::uint8_t>(0xF8 + random.below(8))});
            break;
        case 14: // pitch bend, poly pressure
            set({static_cast<std::uint8_t>((random.percent(50) ? 0xE0 : 0xA0) | channel), data(), data()});
            break;
        case 15: // note and controller messages cut short
            if (random.percent(50))
                set({static_cast<std::uint8_t>((random.percent(50) ? 0x90 : 0xB0) | channel), data()});
            else
                set({static_cast<std::uint8_t>((0x80 + 0x10 * random.below(4)) | channel)});
            break;
        case 16: // running status: data bytes alone
            if (random.percent(50))
                set({data(), data()});
            else
                set({data(), data(), data()});
            break;
        case 17: // data bytes above 127
            set({static_cast<std::uint8_t>((random.percent(50) ? 0x90 : 0xB0) | channel), anyByte(),
                 static_cast<std::uint8_t>(0x80 | random.below(128))});
            if (event.bytes[0] >= 0xB0)
                event.bytes[1] = static_cast<std::uint8_t>(0x80 | random.between(16, 31));
            break;
        case 18: // no bytes at all
            set({});
            break;
        case 19: // four bytes and more: a system-exclusive message, a note with a stray byte
            if (random.percent(50)) {
                event.size = static_cast<std::uint8_t>(random.between(4, 8));
                event.bytes[0] = 0xF0;
                for (std::size_t place = 1; place < event.size; ++place)
                    event.bytes[place] = data();
                event.bytes[event.size - 1] = 0xF7;
            } else {
                set({static_cast<std::uint8_t>(0x90 | channel), data(), 100, data()});
            }
            break;
        case 20: // a float atom
            event.kind = AtomKind::Float;
            event.size = 4;
            std::copy_n(std::bit_cast<std::array<std::uint8_t, 4>>(1.5f).begin(), 4, event.bytes.begin());
            break;
        case 21: // a type the plug-in does not know, holding what would be a note
            event.kind = AtomKind::Unknown;
            set({static_cast<std::uint8_t>(0x90 | channel), data(), 127});
            break;
        default: // a note released that was never held
            set({static_cast<std::uint8_t>(0x80 | channel), data(), data()});
            break;
        }
        if (event.kind == AtomKind::Unknown)
            event.size = 3;
        return event;
    }
};

std::int64_t eventFrame(Random& random, std::uint32_t frames, bool insideOnly)
{
    const std::uint64_t choice = random.below(100);
    if (insideOnly || choice < 70)
        return static_cast<std::int64_t>(random.below(std::max<std::uint32_t>(frames, 1)));
    if (choice < 76)
        return 0;
    if (choice < 83)
        return std::max<std::int64_t>(0, std::int64_t{frames} - 1);
    if (choice < 88)
        return frames;
    if (choice < 92)
        return std::int64_t{frames} + random.between(1, 5000);
    if (choice < 97)
        return -random.between(1, 5000);
    constexpr std::array<std::int64_t, 4> extremes{std::numeric_limits<std::int64_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 32,
                                                   (std::int64_t{1} << 32) + 3};
    return extremes[random.below(extremes.size())];
}

std::vector<SessionEvent> blockEvents(Random& random, Performer& performer, const Profile& profile,
                                      std::uint32_t frames)
{
    std::size_t count = random.below(2 * profile.midiDensity + 1);
    if (profile.midiDensity > 0 && random.percent(1))
        count = static_cast<std::size_t>(random.between(100, 400)); // more than a door's list holds
    // Hosts with a transport never stamp past the block here, so that what
    // acts after the last frame stays with the sessions that have none.
    const bool insideOnly = profile.hostTempo || frames == 0;
    std::vector<SessionEvent> events;
    while (events.size() < count) {
        SessionEvent event = performer.message(random);
        event.frame = eventFrame(random, frames, insideOnly);
        events.push_back(event);
        // A chord struck at one frame.
        if (random.percent(15) && event.kind == AtomKind::Midi && event.size == 3 && (event.bytes[0] & 0xF0) == 0x90)
            for (int more = static_cast<int>(random.between(1, 3)); more > 0; --more) {
                SessionEvent next = performer.message(random);
                next.frame = event.frame;
                events.push_back(next);
            }
    }
    if (!random.percent(profile.unsorted))
        std::stable_sort(events.begin(), events.end(),
                         [](const SessionEvent& a, const SessionEvent& b) { return a.frame < b.frame; });
    // A short message (a program change, a clock byte) and then, out of
    // order, a message stamped before it: that one acts no earlier.
    if (profile.midiDensity > 0 && frames > 1 && !insideOnly && random.percent(8)) {
        SessionEvent mark;
        mark.size = random.percent(50) ? 1 : 2;
        mark.bytes = {static_cast<std::uint8_t>(mark.size == 1 ? 0xF8 : 0xC0),
                      static_cast<std::uint8_t>(random.below(128))};
        mark.frame = static_cast<std::int64_t>(1 + random.below(frames - 1));
        SessionEvent earlier = performer.message(random);
        earlier.frame = static_cast<std::int64_t>(random.below(static_cast<std::uint64_t>(mark.frame)));
        events.push_back(mark);
        events.push_back(earlier);
    }
    return events;
}

float bypassValue(Random& random)
{
    constexpr std::array<float, 10> values{
        1.0f, 0.0f, 0.0f, 1.0f, 0.5f, -1.0f, 2.0f, -0.0f, std::numeric_limits<float>::infinity(), 1e-42f};
    if (random.percent(8))
        return std::numeric_limits<float>::quiet_NaN();
    return values[random.below(values.size())];
}

// The controls a block moves.
void moveControls(Random& random, const Profile& profile, PortState& ports, Step& step)
{
    const std::size_t moves = 1 + random.below(4);
    for (std::size_t move = 0; move < moves; ++move) {
        const std::size_t row = random.below(controlCount);
        float value = random.percent(profile.oddShare)
                          ? oddValue(random, row, !profile.clapHost)
                          : (random.percent(50) ? echoingValue(random, row) : inRange(random, row));
        if (row == tempoRow && profile.hostTempo) {
            // The tempo parameter stays a number beside a transport.
            if (std::isnan(value))
                value = inRange(random, row);
            step.clapTempo = value;
            continue;
        }
        ports.controls[row] = value;
    }
}

void movePorts(Random& random, const Profile& profile, PortState& ports)
{
    if (!random.percent(profile.portChurn))
        return;
    switch (random.below(6)) {
    case 0:
    case 1:
    case 2: {
        const std::size_t row = random.below(controlCount);
        if (!(profile.hostTempo && row == tempoRow))
            ports.unconnected ^= controlBit(row);
        break;
    }
    case 3:
        ports.unconnected ^= midiUnconnected;
        break;
    case 4:
        ports.unconnected ^= random.percent(50) ? enabledUnconnected : reportsUnconnected;
        break;
    default:
        ports.unconnected ^= audioUnconnected;
        break;
    }
}

// At activation a CLAP host has a value for every parameter.
void settleForActivation(const Profile& profile, PortState& ports, Random& random)
{
    if (!profile.clapHost)
        return;
    for (std::size_t row = 0; row < controlCount; ++row)
        if (std::isnan(ports.controls[row]) || (ports.unconnected & controlBit(row)) != 0)
            ports.controls[row] = inRange(random, row);
    ports.unconnected &= ~(controlBit(controlCount) - 1);
}

// The transport of a CLAP host, and the LV2 Tempo port that stands for it.
// The tempo parameter does not move in the block the transport's tempo
// goes, nor the feedback time where the tempo acting changes: there the
// order of the two within a block is the door's own.
void moveTransport(Random& random, Step& step, const Step& before, PortState& ports)
{
    step.transport = before.transport;
    step.transportTempo = before.transportTempo;
    if (random.percent(12)) {
        switch (random.below(4)) {
        case 0:
            step.transport = Transport::None;
            break;
        case 1:
            step.transport = Transport::NoTempo;
            break;
        default: {
            step.transport = Transport::Tempo;
            constexpr std::array<double, 4> odd{20.0, 500.0, std::numeric_limits<double>::infinity(), 40.0};
            step.transportTempo = random.percent(80) ? random.real(120.0, 300.0) : odd[random.below(odd.size())];
            break;
        }
        }
    }
    const auto hostGives = [](const Step& s) {
        return s.transport == Transport::Tempo && std::isfinite(s.transportTempo);
    };
    if (hostGives(before) && !hostGives(step))
        step.clapTempo = before.clapTempo;
    const float lv2Tempo = hostGives(step) ? static_cast<float>(step.transportTempo) : step.clapTempo;
    if (lv2Tempo != ports.controls[tempoRow] || (before.kind == StepKind::Activate && hostGives(step)))
        ports.controls[fbTimeRow] = before.ports.controls[fbTimeRow];
    ports.controls[tempoRow] = lv2Tempo;
}

} // namespace

Session makeSession(std::uint64_t index)
{
    Session session;
    session.seed = index * 0xD1B54A32D192ED03ull + 0x35;
    Random random(session.seed);
    session.rate = random.percent(85)
                       ? commonRates[random.below(commonRates.size())]
                       : static_cast<double>(random.between(8000, 192000)) + (random.percent(30) ? 0.5 : 0.0);
    const Profile profile = makeProfile(random, session.rate);
    session.hostTempo = profile.hostTempo;

    PortState ports;
    for (std::size_t row = 0; row < controlCount; ++row)
        ports.controls[row] = random.percent(70) ? echoingValue(random, row) : inRange(random, row);
    if (!profile.clapHost && random.percent(30))
        ports.unconnected |= controlBit(random.below(controlCount));
    if (random.percent(10))
        ports.unconnected |= random.percent(50) ? midiUnconnected : enabledUnconnected;

    Step activation;
    activation.kind = StepKind::Activate;
    activation.clapTempo = ports.controls[tempoRow];
    activation.ports = ports;
    session.steps.push_back(activation);

    Performer performer;
    std::uint64_t played = 0;
    while (played < profile.budget && session.steps.size() < profile.maxSteps) {
        const Step& before = session.steps.back();
        if (before.kind == StepKind::Run && random.percent(2)) {
            Step stop;
            stop.kind = StepKind::Deactivate;
            stop.ports = ports;
            stop.clapTempo = before.clapTempo;
            session.steps.push_back(stop);
            // What the host changes while the plug-in rests.
            Step start;
            start.kind = StepKind::Activate;
            start.clapTempo = stop.clapTempo;
            if (random.percent(70))
                moveControls(random, profile, ports, start);
            settleForActivation(profile, ports, random);
            if (profile.hostTempo)
                ports.controls[tempoRow] = start.clapTempo;
            else
                start.clapTempo = ports.controls[tempoRow];
            start.ports = ports;
            session.steps.push_back(start);
            performer.held.clear();
            continue;
        }
        Step step;
        step.kind = StepKind::Run;
        step.clapTempo = before.clapTempo;
        if (random.percent(profile.controlChurn))
            moveControls(random, profile, ports, step);
        movePorts(random, profile, ports);
        if (random.percent(profile.bypassChurn))
            ports.enabled = bypassValue(random);
        if (profile.hostTempo)
            moveTransport(random, step, before, ports);
        else
            step.clapTempo = ports.controls[tempoRow];
        step.ports = ports;
        step.frames = blockSize(random, profile);
        step.inPlace = random.percent(profile.inPlace);
        // Sound early on, then mostly rests in which the echoes are heard.
        const bool early = played < profile.budget / 4;
        const std::uint64_t signal = random.below(100);
        step.signal = signal < (early ? 45u : 10u)   ? SignalKind::Noise
                      : signal < (early ? 75u : 25u) ? SignalKind::Impulses
                      : signal < (early ? 85u : 32u) ? SignalKind::Sine
                      : signal < (early ? 88u : 38u) ? SignalKind::Denormal
                                                     : SignalKind::Silence;
        step.amplitude = static_cast<float>(random.percent(5) ? 1.5 : random.real(0.05, 1.0));
        step.events = blockEvents(random, performer, profile, step.frames);
        played += step.frames;
        session.steps.push_back(std::move(step));
    }
    return session;
}

void fillInput(const Session& session, std::size_t step, float* input)
{
    const Step& block = session.steps[step];
    Random random(session.seed ^ (0x632BE59BD9B4E019ull * (step + 1)));
    const float amplitude = block.amplitude;
    switch (block.signal) {
    case SignalKind::Silence:
        std::fill_n(input, block.frames, 0.0f);
        break;
    case SignalKind::Impulses:
        std::fill_n(input, block.frames, 0.0f);
        for (std::uint64_t count = 1 + random.below(4); count > 0 && block.frames > 0; --count)
            input[random.below(block.frames)] = random.percent(50) ? amplitude : -amplitude;
        break;
    case SignalKind::Noise:
        for (std::uint32_t frame = 0; frame < block.frames; ++frame)
            input[frame] = amplitude * static_cast<float>(random.real(-1.0, 1.0));
        break;
    case SignalKind::Sine: {
        const double phaseStep = random.real(0.001, 0.3);
        for (std::uint32_t frame = 0; frame < block.frames; ++frame)
            input[frame] = amplitude * static_cast<float>(std::sin(phaseStep * frame));
        break;
    }
    case SignalKind::Denormal:
        for (std::uint32_t frame = 0; frame < block.frames; ++frame)
            input[frame] = bitsAsFloat(static_cast<std::uint32_t>(random.below(0x800000)) |
                                       (random.percent(50) ? 0x80000000u : 0u));
        break;
    }
}

} // namespace tessavane::replay
