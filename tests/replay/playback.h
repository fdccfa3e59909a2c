#pragma once

// What a player makes of a session: one digest of every output sample's
// bits, in order, and one of each run's block, so that a difference can be
// placed; and, when asked, the samples of one block.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "replay/session.h"

namespace tessavane::replay {

// 64-bit FNV-1a over the bytes of the samples.
struct Digest {
    std::uint64_t value = 0xCBF29CE484222325ull;

    void add(const float* samples, std::size_t count);
};

struct Playback {
    std::vector<std::uint64_t> blocks; // one per run, in order
    std::uint64_t digest = Digest{}.value;
    // The block asked for: its left samples, then its right.
    std::vector<float> captured;
    // Set when the build could not be played at all.
    std::string failure;

    // Digests a run's outputs after the call; keeps them when `capture`
    // names this block.
    void record(const float* left, const float* right, std::size_t frames, std::optional<std::size_t> capture);

private:
    Digest session;
};

// The host's audio buffers. Before each run the input gets the block's
// signal and the outputs bits no plug-in writes, so that a run that writes
// nothing shows in the digest; in place, the left output is the input.
struct AudioBuffers {
    static constexpr std::uint32_t maxFrames = 8192;
    std::vector<float> input = std::vector<float>(maxFrames);
    std::vector<float> left = std::vector<float>(maxFrames);
    std::vector<float> right = std::vector<float>(maxFrames);

    // The left output of the run.
    float* prepare(const Session& session, std::size_t step);
};

// Where one build keeps what the replay loads: a folder that holds
// tessavane.lv2, or a build folder that holds bundles/tessavane.lv2; the
// CLAP file beside it (clap/tessavane.clap of the build), when it exists.
struct BuildFiles {
    std::string bundle;    // the tessavane.lv2 folder
    std::string lv2Binary; // its tessavane.so
    std::string clapFile;  // empty when the build has none
};

std::optional<BuildFiles> locateBuild(const std::string& folder);

} // namespace tessavane::replay
