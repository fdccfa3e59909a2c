#pragma once

// A small VST3 host for tests: it loads the built tessavane.vst3 with
// dlopen, finds GetPluginFactory, and drives an instance the way hosts do:
// the component asked for its controller, bus arrangements set, parameter
// changes as queues of points and notes as an event list in each process
// call, audio in blocks, streams that move a few bytes at a time, a
// component handler that records what the plug-in tells it, and a run loop
// whose timers and file handlers the test fires.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/view.h>

namespace tessavane {

class Vst3Library {
public:
    Vst3Library();
    ~Vst3Library();
    Vst3Library(const Vst3Library&) = delete;
    Vst3Library& operator=(const Vst3Library&) = delete;

    v3_plugin_factory** factory() const { return pluginFactory; }
    // The class id of the first class.
    std::optional<std::vector<std::uint8_t>> classId() const;

private:
    void* handle = nullptr;
    v3_plugin_factory** pluginFactory = nullptr;
};

// What the plug-in told the host through its component handler.
struct Edit {
    enum Kind { Begin, Perform, End } kind;
    v3_param_id id;
    double value; // Perform: normalised
    bool operator==(const Edit&) const = default;
};

class Vst3Instance {
public:
    explicit Vst3Instance(const Vst3Library& library);
    ~Vst3Instance();
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    bool valid() const { return component != nullptr && processor != nullptr && controller != nullptr; }
    v3_component** componentFace() const { return component; }
    v3_audio_processor** processorFace() const { return processor; }
    v3_edit_controller** controllerFace() const { return controller; }

    // Sets the buses (a stereo input when asked), the setup at `rate`, and
    // activates; false when the plug-in refuses any step.
    bool activate(double rate, std::int32_t maxBlock = 4096, bool stereoIn = false);
    void deactivate();

    // Signal as with the other test hosts. With a stereo input, the
    // channels are `input` and `secondInput`.
    std::vector<float> input;
    std::vector<float> secondInput;
    std::vector<float> left;
    std::vector<float> right;
    std::size_t position = 0;
    bool inPlace = false;
    // Set on every input channel of each process call while set.
    bool inputMarkedSilent = false;
    // Given with every process call while set.
    std::optional<v3_process_context> context;

    // A point in the parameter's queue, normalised; frames as in the other
    // test hosts, from the start of the next run().
    void addPoint(std::int64_t frame, v3_param_id id, double normalised);
    // The same from a plain value, converted by the controller as hosts do.
    void addPlain(std::int64_t frame, v3_param_id id, double plain);
    // A MIDI controller as a host maps it: to the parameter the plug-in
    // names for it.
    void addController(std::int64_t frame, int channel, int controller, int value);
    void addNote(std::int64_t frame, bool on, int channel, int key, float velocity);

    void run(std::size_t frames, std::size_t blockSize = 0);
    // A process call of no frames, with the queued parameter points.
    void flush();

    // The controller's side.
    double normalised(v3_param_id id) const;
    double plain(v3_param_id id) const;
    std::optional<std::string> text(v3_param_id id, double normalised) const;
    std::optional<double> valueOfText(v3_param_id id, const std::string& text) const;
    bool setNormalised(v3_param_id id, double normalised);

    // The component's state through streams that move at most `chunk` bytes
    // a call; load gives it to the component and then to the controller, as
    // hosts do.
    std::optional<std::vector<std::uint8_t>> save(std::size_t chunk) const;
    bool load(std::span<const std::uint8_t> bytes, std::size_t chunk);
    // The component's answer alone, and the controller's alone.
    bool loadComponent(std::span<const std::uint8_t> bytes, std::size_t chunk);
    bool loadController(std::span<const std::uint8_t> bytes, std::size_t chunk);

    std::vector<Edit> edits;
    std::vector<std::int32_t> restarts;
    // What each process call returned, and its output's silence flags.
    std::vector<v3_result> results;
    std::vector<std::uint64_t> silenceFlags;

private:
    struct QueuedPoint {
        std::int64_t frame;
        v3_param_id id;
        double value;
    };
    struct QueuedNote {
        std::int64_t frame;
        v3_event event;
    };
    void process(std::size_t start, std::size_t count, bool firstBlock, bool lastBlock);

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    void* handlerObject = nullptr;
    bool active = false;
    bool stereoInput = false;
    std::vector<QueuedPoint> points;
    std::vector<QueuedNote> notes;
};

// A transport context that gives `tempo` as valid.
v3_process_context contextAt(double tempo);

// The text of a 128-unit VST3 string.
std::string textOf(const std::int16_t* text);

} // namespace tessavane
