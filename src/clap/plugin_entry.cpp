// The CLAP boundary: the exported entry, its factory and descriptor, and the
// plug-in's functions and extensions, each a thin call into the instance.

#include <algorithm>
#include <cstring>
#include <new>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>

#include "clap/instance.h"
#include "clap/parameters.h"
#include "clap/report_extension.h"
#include "clap/window_host.h"
#include "params/product.h"
#include "ui/window_size.h"

namespace tessavane::clap {
namespace {

constexpr const char* pluginId = "org.harlomind.velmoraset.tessavane";
const char* features[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_DELAY, CLAP_PLUGIN_FEATURE_MONO,
                          CLAP_PLUGIN_FEATURE_STEREO, nullptr};

const clap_plugin_descriptor_t descriptor{
    CLAP_VERSION_INIT, pluginId,   productName,    vendorName,     pluginUri,
    manualUrl,         supportUrl, productVersion, productSummary, features,
};

Instance& instanceOf(const clap_plugin_t* plugin)
{
    return *static_cast<Instance*>(plugin->plugin_data);
}

// Audio ports: one mono input, one stereo output; the output's left channel
// may share the input's buffer.
constexpr clap_id inputPortId = 0;
constexpr clap_id outputPortId = 1;

uint32_t audioPortCount(const clap_plugin_t*, bool)
{
    return 1;
}

bool audioPortInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    if (index != 0 || info == nullptr)
        return false;
    *info = {};
    info->id = isInput ? inputPortId : outputPortId;
    std::strcpy(info->name, isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = isInput ? 1 : 2;
    info->port_type = isInput ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    info->in_place_pair = isInput ? outputPortId : inputPortId;
    return true;
}

const clap_plugin_audio_ports_t audioPorts{audioPortCount, audioPortInfo};

// One note input for chords and controllers, in CLAP notes or MIDI.
uint32_t notePortCount(const clap_plugin_t*, bool isInput)
{
    return isInput ? 1 : 0;
}

bool notePortInfo(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    if (index != 0 || !isInput || info == nullptr)
        return false;
    *info = {};
    info->id = 0;
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::strcpy(info->name, "Chords and controllers");
    return true;
}

const clap_plugin_note_ports_t notePorts{notePortCount, notePortInfo};

uint32_t latency(const clap_plugin_t*)
{
    return Processor::latencyFrames;
}

const clap_plugin_latency_t latencyExtension{latency};

uint32_t countParameters(const clap_plugin_t*)
{
    return parameterCount;
}

bool parameterInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info)
{
    if (index >= parameterCount || info == nullptr)
        return false;
    describeParameter(index, *info);
    return true;
}

bool parameterValue(const clap_plugin_t* plugin, clap_id id, double* value)
{
    const std::optional<std::size_t> parameter = parameterWithId(id);
    if (!parameter || value == nullptr)
        return false;
    *value = instanceOf(plugin).parameters.current[*parameter].load(std::memory_order_relaxed);
    return true;
}

bool valueToText(const clap_plugin_t* plugin, clap_id id, double value, char* text, uint32_t size)
{
    const std::optional<std::size_t> parameter = parameterWithId(id);
    return parameter && formatValue(*parameter, value, instanceOf(plugin).parameters.controlValues(), text, size);
}

bool textToValue(const clap_plugin_t* plugin, clap_id id, const char* text, double* value)
{
    const std::optional<std::size_t> parameter = parameterWithId(id);
    if (!parameter || value == nullptr)
        return false;
    const std::optional<double> parsed = parseValue(*parameter, text, instanceOf(plugin).parameters.controlValues());
    if (parsed)
        *value = *parsed;
    return parsed.has_value();
}

void flushParameters(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
{
    instanceOf(plugin).flush(in, out);
}

const clap_plugin_params_t parametersExtension{countParameters, parameterInfo, parameterValue,
                                               valueToText,     textToValue,   flushParameters};

bool saveState(const clap_plugin_t* plugin, const clap_ostream_t* stream)
{
    return stream != nullptr && instanceOf(plugin).saveState(*stream);
}

bool loadState(const clap_plugin_t* plugin, const clap_istream_t* stream)
{
    return stream != nullptr && instanceOf(plugin).loadState(*stream);
}

const clap_plugin_state_t stateExtension{saveState, loadState};

// The window: X11 only, embedded or floating.
bool windowApiSupported(const clap_plugin_t*, const char* api, bool)
{
    return api != nullptr && std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
}

bool preferredWindowApi(const clap_plugin_t*, const char** api, bool* floating)
{
    if (api == nullptr || floating == nullptr)
        return false;
    *api = CLAP_WINDOW_API_X11;
    *floating = false;
    return true;
}

bool createWindow(const clap_plugin_t* plugin, const char* api, bool floating)
{
    Instance& instance = instanceOf(plugin);
    // A floating window may come without an api named.
    const bool x11 = api == nullptr || api[0] == '\0' ? floating : std::strcmp(api, CLAP_WINDOW_API_X11) == 0;
    if (instance.window || !x11)
        return false;
    instance.window = WindowHost::create(instance.host, instance.parameters, instance.reports, floating);
    return instance.window != nullptr;
}

void destroyWindow(const clap_plugin_t* plugin)
{
    instanceOf(plugin).window.reset();
}

template <auto Member, class... Arguments> bool withWindow(const clap_plugin_t* plugin, Arguments... arguments)
{
    WindowHost* window = instanceOf(plugin).window.get();
    return window != nullptr && (window->*Member)(arguments...);
}

bool setWindowScale(const clap_plugin_t* plugin, double scale)
{
    return withWindow<&WindowHost::setScale>(plugin, scale);
}

bool windowSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height)
{
    const WindowHost* window = instanceOf(plugin).window.get();
    return window != nullptr && width != nullptr && height != nullptr && window->size(*width, *height);
}

bool windowCanResize(const clap_plugin_t*)
{
    return true;
}

// The window draws its design scaled uniformly and centred; sizes of the
// design's own proportions fill it without margins, and adjust_size keeps
// to them.
bool windowResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints)
{
    if (hints == nullptr)
        return false;
    *hints = {true, true, true, static_cast<uint32_t>(ui::designWidth), static_cast<uint32_t>(ui::designHeight)};
    return true;
}

bool adjustWindowSize(const clap_plugin_t*, uint32_t* width, uint32_t* height)
{
    if (width == nullptr || height == nullptr)
        return false;
    const ui::PixelSize adjusted = ui::adjustedWindowSize(*width, *height);
    *width = adjusted.width;
    *height = adjusted.height;
    return true;
}

bool setWindowSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height)
{
    return withWindow<&WindowHost::setSize>(plugin, width, height);
}

bool setWindowParent(const clap_plugin_t* plugin, const clap_window_t* parent)
{
    WindowHost* window = instanceOf(plugin).window.get();
    return window != nullptr && parent != nullptr && window->setParent(*parent);
}

bool setWindowTransient(const clap_plugin_t* plugin, const clap_window_t* owner)
{
    WindowHost* window = instanceOf(plugin).window.get();
    return window != nullptr && owner != nullptr && window->setTransient(*owner);
}

void suggestWindowTitle(const clap_plugin_t*, const char*)
{
}

bool showWindow(const clap_plugin_t* plugin)
{
    return withWindow<&WindowHost::show>(plugin);
}

bool hideWindow(const clap_plugin_t* plugin)
{
    return withWindow<&WindowHost::hide>(plugin);
}

const clap_plugin_gui_t guiExtension{windowApiSupported, preferredWindowApi, createWindow,    destroyWindow,
                                     setWindowScale,     windowSize,         windowCanResize, windowResizeHints,
                                     adjustWindowSize,   setWindowSize,      setWindowParent, setWindowTransient,
                                     suggestWindowTitle, showWindow,         hideWindow};

void onTimer(const clap_plugin_t* plugin, clap_id timer)
{
    if (WindowHost* window = instanceOf(plugin).window.get())
        window->onTimer(timer);
}

const clap_plugin_timer_support_t timerExtension{onTimer};

bool readReport(const clap_plugin_t* plugin, float* values, uint32_t count)
{
    const std::optional<ReportSnapshot> report = instanceOf(plugin).reports.read();
    if (!report || (values == nullptr && count != 0))
        return false;
    std::copy_n(report->ports.begin(), std::min<std::size_t>(count, report->ports.size()), values);
    return true;
}

const ReportExtension reportExtension{readReport};

// The plug-in's own functions.
bool init(const clap_plugin_t* plugin)
{
    return instanceOf(plugin).init();
}

void destroy(const clap_plugin_t* plugin)
{
    Instance* instance = &instanceOf(plugin);
    delete plugin;
    delete instance;
}

bool activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t)
{
    return instanceOf(plugin).activate(sampleRate);
}

void deactivate(const clap_plugin_t* plugin)
{
    instanceOf(plugin).deactivate();
}

bool startProcessing(const clap_plugin_t*)
{
    return true;
}

void stopProcessing(const clap_plugin_t*)
{
}

// The echoes and the chord go, the settings stay.
void reset(const clap_plugin_t* plugin)
{
    instanceOf(plugin).reset();
}

clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process)
{
    return process == nullptr ? CLAP_PROCESS_ERROR : instanceOf(plugin).process(*process);
}

const void* extension(const clap_plugin_t*, const char* id)
{
    if (id == nullptr)
        return nullptr;
    const struct {
        const char* id;
        const void* extension;
    } extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &audioPorts},       {CLAP_EXT_NOTE_PORTS, &notePorts},
        {CLAP_EXT_LATENCY, &latencyExtension},     {CLAP_EXT_PARAMS, &parametersExtension},
        {CLAP_EXT_STATE, &stateExtension},         {CLAP_EXT_GUI, &guiExtension},
        {CLAP_EXT_TIMER_SUPPORT, &timerExtension}, {reportExtensionId, &reportExtension},
    };
    for (const auto& entry : extensions)
        if (std::strcmp(id, entry.id) == 0)
            return entry.extension;
    return nullptr;
}

void onMainThread(const clap_plugin_t* plugin)
{
    instanceOf(plugin).onMainThread();
}

// The factory: one plug-in.
uint32_t pluginCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* pluginDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clap_plugin_t* createPlugin(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    if (host == nullptr || id == nullptr || std::strcmp(id, pluginId) != 0 ||
        !clap_version_is_compatible(host->clap_version))
        return nullptr;
    auto* instance = new (std::nothrow) Instance(host);
    auto* plugin =
        new (std::nothrow) clap_plugin_t{&descriptor,     instance,       init,  destroy, activate,  deactivate,
                                         startProcessing, stopProcessing, reset, process, extension, onMainThread};
    if (instance == nullptr || plugin == nullptr) {
        delete instance;
        delete plugin;
        return nullptr;
    }
    return plugin;
}

const clap_plugin_factory_t factory{pluginCount, pluginDescriptor, createPlugin};

bool entryInit(const char*)
{
    return true;
}

void entryDeinit()
{
}

const void* entryFactory(const char* id)
{
    return id != nullptr && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr;
}

} // namespace
} // namespace tessavane::clap

// The library's only exported symbol: hosts find the plug-in through it.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry{
    CLAP_VERSION_INIT,
    tessavane::clap::entryInit,
    tessavane::clap::entryDeinit,
    tessavane::clap::entryFactory,
};
