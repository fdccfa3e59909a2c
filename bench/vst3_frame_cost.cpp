// Instructions per frame of the VST3 door against the LV2 build's, for
// callgrind: both modules loaded with dlopen as hosts load them, on the same
// work as the CLAP comparison (every tap on a comb at full level, Tap 1's
// mix moved every block, a note pressed and released every 16 blocks).
//   usage: tessavane_vst3_frame_cost lv2|vst3 BLOCKS
// Run it under callgrind for two block counts: the difference of the
// instruction counts over the difference of frames is the cost per frame,
// start-up left out.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include "frame_cost_work.h"

namespace {

using frame_cost::blockFrames;
using frame_cost::levelPorts;
using frame_cost::mixAt;
using frame_cost::modulePorts;
using frame_cost::notePlayed;
using frame_cost::notePressed;
using frame_cost::rate;
using frame_cost::Signal;
using frame_cost::t1Mix;

int lv2Build(std::uint64_t blocks)
{
    frame_cost::Lv2Run run(TESSAVANE_LV2_BINARY);
    if (!run.loaded())
        return 1;
    for (std::uint64_t block = 0; block < blocks; ++block)
        run.run(block);
    return 0;
}

// The host's side of one process call, as small as a host makes it: one
// parameter's queue of one point, and an event list of one note or none.
// Their tables begin with funknown's three slots, which the plug-in steps
// over.
struct Unknown {
    static v3_result V3_API query(void*, const v3_tuid, void** out)
    {
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
    static std::uint32_t V3_API count(void*) { return 1; }
};

struct OnePoint {
    struct Table {
        v3_funknown unknown;
        v3_param_value_queue queue;
    };
    const Table* table;
    v3_param_id id;
    double value;
    static const Table methods;
};
const OnePoint::Table OnePoint::methods{
    {Unknown::query, Unknown::count, Unknown::count},
    {[](void* self) { return static_cast<OnePoint*>(self)->id; }, [](void*) { return std::int32_t{1}; },
     [](void* self, std::int32_t, std::int32_t* offset, double* value) -> v3_result {
         *offset = 0;
         *value = static_cast<OnePoint*>(self)->value;
         return V3_OK;
     },
     [](void*, std::int32_t, double, std::int32_t*) -> v3_result { return V3_NOT_IMPLEMENTED; }},
};

struct OneQueue {
    struct Table {
        v3_funknown unknown;
        v3_param_changes changes;
    };
    const Table* table;
    OnePoint* point;
    static const Table methods;
};
const OneQueue::Table OneQueue::methods{
    {Unknown::query, Unknown::count, Unknown::count},
    {[](void*) { return std::int32_t{1}; },
     [](void* self, std::int32_t) {
         return reinterpret_cast<v3_param_value_queue**>(static_cast<OneQueue*>(self)->point);
     },
     [](void*, v3_param_id*, std::int32_t*) -> v3_param_value_queue** { return nullptr; }},
};

struct Notes {
    struct Table {
        v3_funknown unknown;
        v3_event_list list;
    };
    const Table* table;
    std::uint32_t count;
    v3_event event;
    static const Table methods;
};
const Notes::Table Notes::methods{
    {Unknown::query, Unknown::count, Unknown::count},
    {[](void* self) { return static_cast<Notes*>(self)->count; },
     [](void* self, std::int32_t, v3_event* event) -> v3_result {
         *event = static_cast<Notes*>(self)->event;
         return V3_OK;
     },
     [](void*, v3_event*) -> v3_result { return V3_NOT_IMPLEMENTED; }},
};

int vst3Build(std::uint64_t blocks)
{
    void* library = dlopen(TESSAVANE_VST3_FILE, RTLD_NOW | RTLD_LOCAL);
    auto* factoryOf = library ? reinterpret_cast<void* (*)()>(dlsym(library, "GetPluginFactory")) : nullptr;
    if (factoryOf == nullptr)
        return 1;
    auto** factory = static_cast<v3_plugin_factory**>(factoryOf());
    v3_class_info info{};
    v3_cpp_obj(factory)->get_class_info(factory, 0, &info);
    void* object = nullptr;
    v3_cpp_obj(factory)->create_instance(factory, info.class_id, v3_component_iid, &object);
    auto** component = static_cast<v3_component**>(object);
    v3_cpp_obj_initialize(component, nullptr);
    v3_audio_processor** processor = nullptr;
    v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor);
    v3_edit_controller** controller = nullptr;
    v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller);
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, static_cast<std::int32_t>(blockFrames), rate};
    v3_cpp_obj(processor)->setup_processing(processor, &setup);
    v3_cpp_obj(component)->set_active(component, 1);
    v3_cpp_obj(processor)->set_processing(processor, 1);

    Signal signal;
    float* inputs[1] = {signal.input.data()};
    float* outputs[2] = {signal.left.data(), signal.right.data()};
    v3_audio_bus_buffers in{1, 0, {}};
    in.channel_buffers_32 = inputs;
    v3_audio_bus_buffers out{2, 0, {}};
    out.channel_buffers_32 = outputs;
    OnePoint point{&OnePoint::methods, 0, 0.0};
    OneQueue queue{&OneQueue::methods, &point};
    Notes notes{&Notes::methods, 0, {}};
    v3_process_data data{};
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.input_params = reinterpret_cast<v3_param_changes**>(&queue);
    data.input_events = reinterpret_cast<v3_event_list**>(&notes);
    const auto give = [&](std::uint32_t id, double plain, std::int32_t frames) {
        point.id = id;
        point.value = v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, plain);
        data.nframes = frames;
        v3_cpp_obj(processor)->process(processor, &data);
    };
    // The same settings as the LV2 run, given before the first block.
    for (std::size_t tap = 0; tap < 4; ++tap) {
        give(modulePorts[tap], 3.0, 0);
        give(levelPorts[tap], 100.0, 0);
    }
    for (std::uint64_t block = 0; block < blocks; ++block) {
        notes.count = 0;
        if (notePlayed(block)) {
            notes.event = {};
            notes.event.sample_offset = 100;
            notes.event.type = notePressed(block) ? V3_EVENT_NOTE_ON : V3_EVENT_NOTE_OFF;
            if (notePressed(block))
                notes.event.note_on = {0, 60, 0.0f, 100.0f / 127.0f, 0, -1};
            else
                notes.event.note_off = {0, 60, 0.0f, -1, 0.0f};
            notes.count = 1;
        }
        give(t1Mix, mixAt(block), static_cast<std::int32_t>(blockFrames));
    }
    v3_cpp_obj(processor)->set_processing(processor, 0);
    v3_cpp_obj(component)->set_active(component, 0);
    v3_cpp_obj_terminate(component);
    v3_cpp_obj_unref(controller);
    v3_cpp_obj_unref(processor);
    v3_cpp_obj_unref(component);
    dlclose(library);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "lv2") != 0 && std::strcmp(argv[1], "vst3") != 0)) {
        std::fprintf(stderr, "usage: %s lv2|vst3 BLOCKS\n", argv[0]);
        return 2;
    }
    const std::uint64_t blocks = std::strtoull(argv[2], nullptr, 10);
    const int failed = std::strcmp(argv[1], "lv2") == 0 ? lv2Build(blocks) : vst3Build(blocks);
    if (failed != 0)
        std::fprintf(stderr, "the %s build did not load\n", argv[1]);
    return failed;
}
