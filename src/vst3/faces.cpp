// The interfaces a host reaches the one object through, each a table of
// thin calls into the instance, and the answer to which of them it has.

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/unit.h>

#include "vst3/instance.h"
#include "vst3/parameters.h"

namespace tessavane::vst3 {
namespace {

Instance& instanceOf(void* self)
{
    return ownerOf<Instance>(self);
}

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** object)
{
    return instanceOf(self).queryInterface(iid, object);
}

std::uint32_t V3_API ref(void* self)
{
    return instanceOf(self).ref();
}

std::uint32_t V3_API unref(void* self)
{
    return instanceOf(self).unref();
}

constexpr v3_funknown unknown{queryInterface, ref, unref};

constexpr v3_plugin_base pluginBase{
    [](void* self, v3_funknown**) { return instanceOf(self).initialize(); },
    [](void* self) { return instanceOf(self).terminate(); },
};

const v3_component_cpp componentTable{
    unknown,
    pluginBase,
    {
        // No controller class of its own: hosts find the controller on the
        // component itself.
        [](void*, v3_tuid) -> v3_result { return V3_NOT_IMPLEMENTED; },
        [](void*, std::int32_t) -> v3_result { return V3_OK; },
        [](void* self, std::int32_t type, std::int32_t direction) {
            return instanceOf(self).busCount(type, direction);
        },
        [](void* self, std::int32_t type, std::int32_t direction, std::int32_t index, v3_bus_info* info) {
            return info == nullptr ? V3_INVALID_ARG : instanceOf(self).busInfo(type, direction, index, *info);
        },
        [](void*, v3_routing_info*, v3_routing_info*) -> v3_result { return V3_NOT_IMPLEMENTED; },
        [](void* self, std::int32_t type, std::int32_t direction, std::int32_t index, v3_bool) -> v3_result {
            return index == 0 && instanceOf(self).busCount(type, direction) > 0 ? V3_OK : V3_INVALID_ARG;
        },
        [](void* self, v3_bool state) { return instanceOf(self).setActive(state != 0); },
        [](void* self, v3_bstream** stream) { return instanceOf(self).setState(stream); },
        [](void* self, v3_bstream** stream) { return instanceOf(self).getState(stream); },
    },
};

const v3_audio_processor_cpp audioProcessorTable{
    unknown,
    {
        [](void* self, v3_speaker_arrangement* inputs, std::int32_t inputCount, v3_speaker_arrangement* outputs,
           std::int32_t outputCount) {
            return instanceOf(self).setBusArrangements(inputs, inputCount, outputs, outputCount);
        },
        [](void* self, std::int32_t direction, std::int32_t index, v3_speaker_arrangement* arrangement) {
            return arrangement == nullptr ? V3_INVALID_ARG
                                          : instanceOf(self).busArrangement(direction, index, *arrangement);
        },
        [](void*, std::int32_t size) -> v3_result { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; },
        [](void*) -> std::uint32_t { return Processor::latencyFrames; },
        [](void* self, v3_process_setup* setup) {
            return setup == nullptr ? V3_INVALID_ARG : instanceOf(self).setupProcessing(*setup);
        },
        [](void*, v3_bool) -> v3_result { return V3_OK; },
        [](void* self, v3_process_data* data) {
            return data == nullptr ? V3_INVALID_ARG : instanceOf(self).process(*data);
        },
        [](void* self) { return instanceOf(self).tailSamples(); },
    },
};

const v3_edit_controller_cpp editControllerTable{
    unknown,
    pluginBase,
    {
        [](void* self, v3_bstream** stream) { return instanceOf(self).setComponentState(stream); },
        // The controller keeps nothing of its own: the component's state
        // holds every value.
        [](void*, v3_bstream**) -> v3_result { return V3_OK; },
        [](void*, v3_bstream**) -> v3_result { return V3_OK; },
        [](void*) { return listedParameterCount; },
        [](void*, std::int32_t index, v3_param_info* info) -> v3_result {
            return info != nullptr && describeParameter(index, *info) ? V3_OK : V3_INVALID_ARG;
        },
        [](void* self, v3_param_id id, double normalised, v3_str_128 text) {
            return instanceOf(self).stringForValue(id, normalised, text);
        },
        [](void* self, v3_param_id id, std::int16_t* text, double* normalised) {
            return normalised == nullptr ? V3_INVALID_ARG : instanceOf(self).valueForString(id, text, *normalised);
        },
        [](void* self, v3_param_id id, double normalised) {
            return instanceOf(self).normalisedToPlain(id, normalised);
        },
        [](void* self, v3_param_id id, double plain) { return instanceOf(self).plainToNormalised(id, plain); },
        [](void* self, v3_param_id id) { return instanceOf(self).parameterNormalised(id); },
        [](void* self, v3_param_id id, double normalised) {
            return instanceOf(self).setParameterNormalised(id, normalised);
        },
        [](void* self, v3_component_handler** handler) { return instanceOf(self).setComponentHandler(handler); },
        [](void* self, const char* name) { return instanceOf(self).createView(name); },
    },
};

const v3_midi_mapping_cpp midiMappingTable{
    unknown,
    {
        [](void* self, std::int32_t bus, std::int16_t channel, std::int16_t controller, v3_param_id* id) {
            return id == nullptr ? V3_INVALID_ARG
                                 : instanceOf(self).controllerAssignment(bus, channel, controller, *id);
        },
    },
};

// The taps' groups, and no programs.
const v3_unit_information_cpp unitInformationTable{
    unknown,
    {
        [](void*) { return unitCount(); },
        [](void*, std::int32_t index, v3_unit_info* info) -> v3_result {
            return info != nullptr && describeUnit(index, *info) ? V3_OK : V3_INVALID_ARG;
        },
        [](void*) { return std::int32_t{0}; },
        [](void*, std::int32_t, v3_program_list_info*) -> v3_result { return V3_INVALID_ARG; },
        [](void*, std::int32_t, std::int32_t, v3_str_128) -> v3_result { return V3_INVALID_ARG; },
        [](void*, std::int32_t, std::int32_t, const char*, v3_str_128) -> v3_result { return V3_INVALID_ARG; },
        [](void*, std::int32_t, std::int32_t) -> v3_result { return V3_FALSE; },
        [](void*, std::int32_t, std::int32_t, std::int16_t, v3_str_128) -> v3_result { return V3_INVALID_ARG; },
        [](void*) { return std::int32_t{0}; },
        [](void*, std::int32_t) -> v3_result { return V3_OK; },
        [](void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t* unit) -> v3_result {
            if (unit == nullptr)
                return V3_INVALID_ARG;
            *unit = 0;
            return V3_OK;
        },
        [](void*, std::int32_t, std::int32_t, v3_bstream**) -> v3_result { return V3_NOT_IMPLEMENTED; },
    },
};

// The tempo, and whether the transport runs, are all the plug-in reads of
// the process context.
const v3_process_context_requirements_cpp contextRequirementsTable{
    unknown,
    {
        [](void*) -> std::uint32_t { return V3_PROCESS_CTX_NEED_TEMPO | V3_PROCESS_CTX_NEED_TRANSPORT_STATE; },
    },
};

} // namespace

Instance::Instance()
    : component{&componentTable, this}, audioProcessor{&audioProcessorTable, this},
      editController{&editControllerTable, this}, midiMapping{&midiMappingTable, this},
      contextRequirements{&contextRequirementsTable, this}, unitInformation{&unitInformationTable, this}
{
    initialiseValues();
}

v3_result Instance::queryInterface(const v3_tuid iid, void** object)
{
    if (object == nullptr)
        return V3_INVALID_ARG;
    const struct {
        const std::uint8_t* iid;
        Face<Instance>* face;
    } faces[] = {
        {v3_funknown_iid, &component},
        {v3_plugin_base_iid, &component},
        {v3_component_iid, &component},
        {v3_audio_processor_iid, &audioProcessor},
        {v3_edit_controller_iid, &editController},
        {v3_midi_mapping_iid, &midiMapping},
        {v3_process_context_requirements_iid, &contextRequirements},
        {v3_unit_information_iid, &unitInformation},
    };
    for (const auto& entry : faces)
        if (v3_tuid_match(iid, entry.iid)) {
            ref();
            *object = entry.face;
            return V3_OK;
        }
    *object = nullptr;
    return V3_NO_INTERFACE;
}

} // namespace tessavane::vst3
