#pragma once

// A host session as the replay plays it: one sample rate, then the calls a
// host makes (activate, run, deactivate) with what each finds in the ports.
// Sessions are made from a seed alone, so the same number is the same
// session in every build of the replay.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessavane::replay {

inline constexpr std::size_t controlCount = 37;
inline constexpr std::size_t tempoRow = 4;
inline constexpr std::size_t fbTimeRow = 1;

// What an event's body atom is.
enum class AtomKind : std::uint8_t { Midi, Float, Unknown };

// One event of the MIDI port's sequence, its frame relative to the block.
struct SessionEvent {
    std::int64_t frame = 0;
    AtomKind kind = AtomKind::Midi;
    std::uint8_t size = 0;
    std::array<std::uint8_t, 8> bytes{};
};

// The ports as the host holds them at one call. A bit of `unconnected` set
// leaves that port's pointer null: bits 0 to 36 the controls, then the ones
// named below.
struct PortState {
    std::array<float, controlCount> controls{};
    float enabled = 1.0f;
    std::uint64_t unconnected = 0;
};

inline constexpr std::uint64_t midiUnconnected = std::uint64_t{1} << 37;
inline constexpr std::uint64_t enabledUnconnected = std::uint64_t{1} << 38;
inline constexpr std::uint64_t reportsUnconnected = std::uint64_t{1} << 39;
// Any of the audio ports: the run does nothing.
inline constexpr std::uint64_t audioUnconnected = std::uint64_t{1} << 40;
inline constexpr std::uint64_t controlBit(std::size_t row)
{
    return std::uint64_t{1} << row;
}

// What the block's input holds.
enum class SignalKind : std::uint8_t { Silence, Impulses, Noise, Sine, Denormal };

// The CLAP host's transport in one block; the LV2 build has none, and its
// Tempo port holds what the transport's tempo stands for.
enum class Transport : std::uint8_t { None, NoTempo, Tempo };

enum class StepKind : std::uint8_t { Activate, Run, Deactivate };

struct Step {
    StepKind kind = StepKind::Run;
    PortState ports;
    // Run only.
    std::uint32_t frames = 0;
    bool inPlace = false; // the left output is the input's buffer
    SignalKind signal = SignalKind::Silence;
    float amplitude = 0.0f;
    std::vector<SessionEvent> events;
    Transport transport = Transport::None;
    double transportTempo = 0.0;
    // The CLAP host's Tempo parameter. While the transport gives a finite
    // tempo the LV2 Tempo port holds that tempo instead (the processor
    // follows the host's), and otherwise this same value.
    float clapTempo = 0.0f;
};

struct Session {
    std::uint64_t seed = 0;
    double rate = 48000.0;
    // Every bit of the processor's tempo from the CLAP host's transport.
    bool hostTempo = false;
    std::vector<Step> steps;
};

// Session `index` of the replay's fixed series.
Session makeSession(std::uint64_t index);

// The block's input, the same for every player.
void fillInput(const Session& session, std::size_t step, float* input);

} // namespace tessavane::replay
