#pragma once

// One VST3 object: the component, its audio processor and its edit
// controller at once, as hosts accept when the component names no separate
// controller class. It translates what the host sends into the processor's
// events and the parameters' words, and back; how a value acts is the
// processor's.
//
// The host holds it through several interface pointers ("faces"), each a
// vtable and the owner, sharing one reference count.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>

#include "processor/block_events.h"
#include "processor/processor.h"
#include "processor/report_exchange.h"
#include "processor/state_record.h"
#include "vst3/parameters.h"
#include "words/control_values.h"

namespace tessavane::vst3 {

// What the host holds: a pointer to this, whose first word points to the
// interface's table of functions.
template <class Owner> struct Face {
    const void* vtable;
    Owner* owner;
};

template <class Owner> Owner& ownerOf(void* self)
{
    return *static_cast<Face<Owner>*>(self)->owner;
}

class Instance {
public:
    // Null when there is no memory for it.
    static Instance* create();
    // Lets go of the host's handler, should the host not have terminated.
    ~Instance();

    // funknown, for every face.
    v3_result queryInterface(const v3_tuid iid, void** object);
    std::uint32_t ref();
    std::uint32_t unref();

    // Main thread: the component and the controller.
    v3_result initialize();
    v3_result terminate();
    std::int32_t busCount(std::int32_t mediaType, std::int32_t direction) const;
    v3_result busInfo(std::int32_t mediaType, std::int32_t direction, std::int32_t index, v3_bus_info& info) const;
    v3_result setActive(bool active);
    v3_result setState(v3_bstream** stream);
    v3_result getState(v3_bstream** stream) const;

    v3_result setBusArrangements(const v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                 const v3_speaker_arrangement* outputs, std::int32_t outputCount);
    v3_result busArrangement(std::int32_t direction, std::int32_t index, v3_speaker_arrangement& arrangement) const;
    v3_result setupProcessing(const v3_process_setup& setup);
    std::uint32_t tailSamples() const;

    v3_result setComponentState(v3_bstream** stream);
    v3_result stringForValue(v3_param_id id, double normalised, v3_str_128 text) const;
    v3_result valueForString(v3_param_id id, const std::int16_t* text, double& normalised) const;
    double normalisedToPlain(v3_param_id id, double normalised) const;
    double plainToNormalised(v3_param_id id, double plain) const;
    double parameterNormalised(v3_param_id id) const;
    v3_result setParameterNormalised(v3_param_id id, double normalised);
    v3_result setComponentHandler(v3_component_handler** handler);
    v3_plugin_view** createView(const char* name);
    v3_result controllerAssignment(std::int32_t bus, std::int16_t channel, std::int16_t controller,
                                   v3_param_id& id) const;

    // Audio thread.
    v3_result process(v3_process_data& data);

    // The window's way to the host and to the values it shows (main thread).
    void beginEdit(std::size_t row);
    void performEdit(std::size_t row, float value);
    void endEdit(std::size_t row);
    ControlValues controllerValues() const;
    const ReportExchange& reports() const { return reportExchange; }

private:
    Instance();
    void initialiseValues();
    void play(v3_process_data& data);
    AudioBlock audioOf(v3_process_data& data);
    void gatherEvents(v3_process_data& data);
    void applyPoint(v3_param_id id, std::int32_t offset, double normalised);
    void takeStateChanges();
    void changeControllerValue(std::size_t place, float value);
    std::optional<ParameterValues> readRecord(v3_bstream** stream) const;
    void askForTexts();
    void keepTail();

    Face<Instance> component;
    Face<Instance> audioProcessor;
    Face<Instance> editController;
    Face<Instance> midiMapping;
    Face<Instance> contextRequirements;
    Face<Instance> unitInformation;
    std::atomic<std::uint32_t> references{0};
    int initializations = 0;

    std::unique_ptr<Processor> processor;
    std::unique_ptr<BlockEvents> events;
    double sampleRate = 48000.0;
    bool stereoInput = false;
    bool active = false;

    // The processor's side, by the list's places: what it plays, for the
    // component's state, and what a loaded state hands it at its next block.
    std::array<std::atomic<float>, parameterCount> processorValues;
    std::array<std::atomic<float>, parameterCount> pendingValues;
    std::atomic<bool> statePending{false};

    // The controller's side: what the host and the window see; the
    // controllers' last values only answer the host's reading them back.
    std::array<std::atomic<float>, parameterCount> controlValues;
    std::array<std::atomic<float>, mappedControllerCount> controllerValuesSeen{};
    v3_component_handler** handler = nullptr;
    bool askingForTexts = false;

    // What plays, for the window.
    ReportExchange reportExchange;
    // The tail in the host's terms, kept by the audio thread after each
    // block (and at activation) for the host, which asks from its own.
    std::atomic<std::uint32_t> tailForHost{0};
};

} // namespace tessavane::vst3
