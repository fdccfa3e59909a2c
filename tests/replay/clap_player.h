#pragma once

// Plays sessions through a built tessavane.clap as a CLAP host would say
// them, for the sessions a CLAP host can say at all: the output must be the
// LV2 build's to the bit. How the LV2 session maps onto CLAP, and what
// cannot be said, is in clap_player.cpp.

#include <memory>
#include <optional>
#include <string>

#include "replay/playback.h"
#include "replay/session.h"

namespace clap_bench {
class ClapLibrary;
}

namespace tessavane::replay {

// Why a CLAP host could not play the session as the LV2 host does; nothing
// when it can.
std::optional<std::string> clapCannotPlay(const Session& session);

class ClapBuild {
public:
    explicit ClapBuild(const std::string& file);
    ~ClapBuild();
    ClapBuild(const ClapBuild&) = delete;
    ClapBuild& operator=(const ClapBuild&) = delete;

    bool loaded() const;
    // The session must be one clapCannotPlay passes.
    Playback play(const Session& session, std::optional<std::size_t> capture = std::nullopt) const;

private:
    std::unique_ptr<clap_bench::ClapLibrary> library;
};

} // namespace tessavane::replay
