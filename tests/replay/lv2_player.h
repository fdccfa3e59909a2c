#pragma once

// Plays sessions through a built LV2 bundle's C interface, as a host does:
// the library opened with dlopen, lv2_descriptor(0), an instance with a URID
// map of the player's own, every port the bundle declares connected (and
// none it does not: an older build may have fewer).

#include <cstdint>
#include <optional>
#include <string>

#include <lv2/core/lv2.h>

#include "replay/playback.h"
#include "replay/session.h"

namespace tessavane::replay {

class Lv2Build {
public:
    explicit Lv2Build(const BuildFiles& files);
    ~Lv2Build();
    Lv2Build(const Lv2Build&) = delete;
    Lv2Build& operator=(const Lv2Build&) = delete;

    // Empty when the build loaded.
    const std::string& failure() const { return error; }
    Playback play(const Session& session, std::optional<std::size_t> capture = std::nullopt) const;

private:
    std::string bundle;
    std::string error;
    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    std::uint32_t portCount = 0;
};

} // namespace tessavane::replay
