#include "replay/playback.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

namespace tessavane::replay {

void Digest::add(const float* samples, std::size_t count)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
    for (std::size_t place = 0; place < count * sizeof(float); ++place) {
        value ^= bytes[place];
        value *= 0x100000001B3ull;
    }
}

void Playback::record(const float* left, const float* right, std::size_t frames, std::optional<std::size_t> capture)
{
    Digest block;
    block.add(left, frames);
    block.add(right, frames);
    session.add(left, frames);
    session.add(right, frames);
    if (capture == blocks.size()) {
        captured.assign(left, left + frames);
        captured.insert(captured.end(), right, right + frames);
    }
    blocks.push_back(block.value);
    digest = session.value;
}

float* AudioBuffers::prepare(const Session& session, std::size_t step)
{
    constexpr std::uint32_t untouchedBits = 0x7FA5A5A5u;
    const Step& block = session.steps[step];
    fillInput(session, step, input.data());
    std::fill_n(right.data(), block.frames, std::bit_cast<float>(untouchedBits));
    if (block.inPlace)
        return input.data();
    std::fill_n(left.data(), block.frames, std::bit_cast<float>(untouchedBits));
    return left.data();
}

std::optional<BuildFiles> locateBuild(const std::string& folder)
{
    namespace fs = std::filesystem;
    const fs::path given = fs::weakly_canonical(fs::path(folder));
    for (const fs::path& bundles : {given, given / "bundles"}) {
        const fs::path binary = bundles / "tessavane.lv2" / "tessavane.so";
        if (!fs::exists(binary))
            continue;
        const fs::path clap = bundles.parent_path() / "clap" / "tessavane.clap";
        return BuildFiles{(bundles / "tessavane.lv2").string(), binary.string(), fs::exists(clap) ? clap.string() : ""};
    }
    return std::nullopt;
}

} // namespace tessavane::replay
