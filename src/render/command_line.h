#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tessavane {

// One `--set SYMBOL=VALUE` as typed; the plug-in's ports decide whether the
// symbol exists and the value is acceptable.
struct ControlSetting {
    std::string symbol;
    std::string value;
};

struct RenderOptions {
    std::string inputPath;
    std::string outputPath;
    std::string midiPath;   // empty: no MIDI input
    std::string presetName; // empty: start from the port defaults
    std::vector<ControlSetting> settings;
    std::uint32_t blockSize = 512;
    double tailSeconds = 0.0;
    bool listPresets = false;
};

// Reads the command line. Gives the options, or the exit status when the
// command line alone settled the run (help shown, or a usage error
// reported on stderr).
std::variant<RenderOptions, int> parseCommandLine(int argc, char** argv);

} // namespace tessavane
