// tessavane-render: plays a sound file, and optionally a MIDI file, through
// the Tessavane plug-in and writes the stereo result. See --help.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

#include "params/port_facts.h"
#include "render/command_line.h"
#include "render/midi_schedule.h"
#include "render/plugin_host.h"
#include "render/render_loop.h"
#include "render/sound_files.h"

namespace tessavane {
namespace {

// A progress bar is worth drawing only for a person watching a render that
// lasts; below this much audio the render is over at once.
constexpr double progressBarSeconds = 5.0;

std::string levelText(double linear)
{
    char text[48];
    if (linear > 0.0)
        std::snprintf(text, sizeof text, "%.3f (%.1f dBFS)", linear, 20.0 * std::log10(linear));
    else
        std::snprintf(text, sizeof text, "0 (-inf dBFS)");
    return text;
}

void printSummary(const RenderOptions& options, const RenderResult& result, int sampleRate, double seconds)
{
    const double audioSeconds = static_cast<double>(result.frames) / sampleRate;
    std::string line = "wrote " + options.outputPath;
    char text[96];
    std::snprintf(text, sizeof text, ": %.2f s stereo at %d Hz", audioSeconds, sampleRate);
    line += text;
    const char* names[2] = {"left", "right"};
    for (std::size_t c = 0; c < 2; ++c) {
        const ChannelLevels& levels = result.channels[c];
        // The root of the mean square: a sum of 12000 over 48000 frames gives sqrt(0.25) = 0.5. An
        // empty render counts as silent, which avoids dividing zero by zero.
        const double rms =
            result.frames > 0 ? std::sqrt(levels.sumOfSquares / static_cast<double>(result.frames)) : 0.0;
        line += std::string("; ") + names[c] + " peak " + levelText(levels.peak) + ", RMS " + levelText(rms);
    }
    // The speed is audio time over elapsed time, so 60 s rendered in 2 s shows as 30x. The buffer
    // can be used again because its earlier text is already copied into the line.
    std::snprintf(text, sizeof text, "; rendered in %.2f s, %.0fx realtime", seconds,
                  seconds > 0.0 ? audioSeconds / seconds : 0.0);
    line += text;
    std::puts(line.c_str());
}

// Needs the loaded plug-in but no instance of it, and prints one label a line on stdout.
int listPresets()
{
    LoadedPlugin loaded = loadPlugin(pluginUri);
    for (const PresetInfo& preset : findPresets(loaded))
        std::printf("%s\n", preset.label.c_str());
    return 0;
}

// Opens and checks everything that can fail before it creates the output, then renders and
// reports. Failures leave as exceptions, which main turns into a message and an exit status.
int render(const RenderOptions& options)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string inputs[] = {options.inputPath, options.midiPath};
    // Has to come before the output is opened, since opening a file for writing empties it.
    refuseToOverwrite(options.outputPath, inputs);
    InputSound input = openInputSound(options.inputPath);
    const int sampleRate = input.info.samplerate;
    // Loaded after the sound file because the events are placed in frames, which needs its sample
    // rate.
    const std::vector<MidiEvent> events =
        options.midiPath.empty() ? std::vector<MidiEvent>{} : loadMidiSchedule(options.midiPath, sampleRate);

    // Declared before the instance, so that it is destroyed after it.
    LoadedPlugin loaded = loadPlugin(pluginUri);
    // Values are laid down in layers: the defaults, then the preset, then the single settings,
    // each able to replace what came before.
    std::vector<float> controls = defaultControlValues(loaded.ports);
    if (!options.presetName.empty())
        applyPreset(loaded, options.presetName, controls);
    for (const ControlSetting& setting : options.settings)
        applySetting(loaded.ports, setting, controls);
    InstanceHandle instance = instantiate(loaded, sampleRate);

    // The output is created only now, when nothing can stop the render.
    OutputSound output = createStereoOutput(options.outputPath, input.info);
    RenderPlan plan;
    // A length that is not positive counts as zero, leaving just the tail. The tail is rounded to
    // whole frames: 2.5 s at 44100 Hz adds 110250.
    plan.frames = static_cast<std::uint64_t>(input.info.frames > 0 ? input.info.frames : 0) +
                  static_cast<std::uint64_t>(std::llround(options.tailSeconds * sampleRate));
    plan.blockSize = options.blockSize;
    plan.showProgress =
        isatty(STDERR_FILENO) != 0 && static_cast<double>(plan.frames) > progressBarSeconds * sampleRate;
    const RenderResult result = renderThrough(instance.get(), loaded, controls, input, output, events, plan);
    // Closed before the summary, so that a failure to complete the file is reported as an error
    // and not as "wrote".
    finishOutput(output);

    if (result.midiEventsLeftOut > 0)
        std::fprintf(stderr,
                     "tessavane-render: %zu MIDI events fall after the end of the render and were left out; "
                     "--tail renders longer\n",
                     result.midiEventsLeftOut);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    printSummary(options, result, sampleRate, took.count());
    return 0;
}

} // namespace
} // namespace tessavane

int main(int argc, char** argv)
{
    using namespace tessavane;
    auto parsed = parseCommandLine(argc, argv);
    // An int means that the command line already settled the outcome, and it becomes the exit
    // status.
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const RenderOptions& options = std::get<RenderOptions>(parsed);
    try {
        return options.listPresets ? listPresets() : render(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tessavane-render: %s\n", error.what());
        return 1;
    }
}
