/*
 * Turns the argument vector into RenderOptions with CLI11. The parser writes most options straight
 * into the struct, while the --set texts are gathered first and split into symbol and value once
 * parsing is done. Failures found in that later step are thrown as CLI11 errors too, so one
 * handler turns them, like usage errors and help, into an exit status.
 */
#include "render/command_line.h"

#include <CLI/CLI.hpp>

namespace tessavane {
namespace {

ControlSetting splitSetting(const std::string& text)
{
    // Splitting at the first '=' lets a value hold one itself: `a=b=c` gives symbol `a` and value
    // `b=c`. Both sides must be non-empty, so `a`, `=b` and `a=` are refused.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        throw CLI::ValidationError("--set", "'" + text + "' is not of the form SYMBOL=VALUE");
    return {text.substr(0, equals), text.substr(equals + 1)};
}

} // namespace

std::variant<RenderOptions, int> parseCommandLine(int argc, char** argv)
{
    RenderOptions options;
    std::vector<std::string> settings;
    CLI::App app{"Plays a sound file, and optionally a MIDI file, through the Tessavane LV2 "
                 "plug-in (found on LV2_PATH) and writes the stereo result in the input's "
                 "format and sample rate.",
                 "tessavane-render"};
    // Positionals are filled in the order they are added, so INPUT must stay ahead of OUTPUT.
    // Neither is marked required, because --list-presets runs without them.
    app.add_option("INPUT", options.inputPath, "sound file to play (several channels are mixed to mono)")
        ->type_name("FILE");
    app.add_option("OUTPUT", options.outputPath, "stereo sound file to write; never the input")->type_name("FILE");
    app.add_option("-m,--midi", options.midiPath,
                   "Standard MIDI File whose events reach the plug-in's MIDI input at their times")
        ->type_name("FILE");
    app.add_option("-p,--preset", options.presetName, "start from this preset of the bundle (label or URI)")
        ->type_name("NAME");
    // One SYMBOL=VALUE per --set, so that the positionals after it stay
    // positionals.
    app.add_option("-s,--set", settings,
                   "set a control after the preset, e.g. --set t1Module=3 or --set t1Module=Comb; "
                   "repeat for more")
        ->allow_extra_args(false)
        ->type_name("SYMBOL=VALUE");
    app.add_option("-b,--block-size", options.blockSize, "frames per run of the plug-in")
        ->type_name("FRAMES")
        ->check(CLI::Range(1u, 65536u))
        ->capture_default_str();
    app.add_option("-t,--tail", options.tailSeconds, "seconds of silence after the input, for the echoes to ring out")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    app.add_flag("--list-presets", options.listPresets, "print the bundle's presets and exit");

    try {
        app.parse(argc, argv);
        for (const std::string& text : settings)
            options.settings.push_back(splitSetting(text));
        if (!options.listPresets && (options.inputPath.empty() || options.outputPath.empty()))
            throw CLI::ValidationError("both INPUT and OUTPUT are needed to render (or --list-presets)");
    } catch (const CLI::ParseError& error) {
        // A help request also arrives as a ParseError; exit() prints its text and returns zero for
        // it.
        return app.exit(error);
    }
    return options;
}

} // namespace tessavane
