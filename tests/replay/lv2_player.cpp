#include "replay/lv2_player.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>

#include "support/direct_plugin.h"

namespace tessavane::replay {
namespace {

constexpr std::uint32_t midiPort = 40;
constexpr std::uint32_t enabledPort = 41;
constexpr std::uint32_t firstReportPort = 42;
constexpr std::size_t sequenceWords = 16 * 1024;

// The ports the bundle's description declares.
std::uint32_t declaredPorts(const std::string& bundle)
{
    std::ifstream file(bundle + "/tessavane.ttl");
    std::stringstream text;
    text << file.rdbuf();
    const std::string description = text.str();
    constexpr std::string_view property = "lv2:index";
    std::uint32_t count = 0;
    for (std::size_t place = description.find(property); place != std::string::npos;
         place = description.find(property, place + 1)) {
        const auto number =
            static_cast<std::uint32_t>(std::strtoul(description.c_str() + place + property.size(), nullptr, 10));
        count = std::max(count, number + 1);
    }
    return count;
}

// The sequence of one block in the host's buffer, 8-byte aligned.
class SequenceWriter {
public:
    explicit SequenceWriter(DirectUridMap& urids) : words(sequenceWords)
    {
        sequenceType = urids.map(LV2_ATOM__Sequence);
        types = {urids.map(LV2_MIDI__MidiEvent), urids.map(LV2_ATOM__Float), urids.map("urn:tessavane:replay#unknown")};
    }

    LV2_Atom_Sequence* write(const std::vector<SessionEvent>& events)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(words.data());
        sequence->atom.type = sequenceType;
        sequence->body.unit = 0;
        sequence->body.pad = 0;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&sequence->body);
        std::size_t used = sizeof(LV2_Atom_Sequence_Body);
        for (const SessionEvent& event : events) {
            auto* record = reinterpret_cast<LV2_Atom_Event*>(bytes + used);
            record->time.frames = event.frame;
            record->body.size = event.size;
            record->body.type = types[static_cast<std::size_t>(event.kind)];
            std::memcpy(record + 1, event.bytes.data(), event.size);
            used += sizeof(LV2_Atom_Event) + ((event.size + 7u) & ~7u);
        }
        sequence->atom.size = static_cast<std::uint32_t>(used);
        return sequence;
    }

private:
    std::vector<std::uint64_t> words;
    LV2_URID sequenceType = 0;
    std::array<LV2_URID, 3> types{};
};

} // namespace

Lv2Build::Lv2Build(const BuildFiles& files) : bundle(files.bundle)
{
    library = dlopen(files.lv2Binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        error = dlerror();
        return;
    }
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    descriptor = entry != nullptr ? entry(0) : nullptr;
    portCount = declaredPorts(bundle);
    if (descriptor == nullptr || portCount < midiPort + 1)
        error = "no plug-in or no port description in " + bundle;
}

Lv2Build::~Lv2Build()
{
    if (library != nullptr)
        dlclose(library);
}

Playback Lv2Build::play(const Session& session, std::optional<std::size_t> capture) const
{
    Playback playback;
    DirectUridMap urids;
    SequenceWriter sequence(urids);
    LV2_Handle handle = descriptor->instantiate(descriptor, session.rate, bundle.c_str(), urids.features());
    if (handle == nullptr) {
        playback.failure = "instantiate failed";
        return playback;
    }
    AudioBuffers buffers;
    std::array<float, controlCount> controls{};
    float enabled = 1.0f;
    std::vector<float> reports(portCount > firstReportPort ? portCount - firstReportPort : 0);
    const auto connect = [&](std::uint32_t port, void* data) {
        if (port < portCount)
            descriptor->connect_port(handle, port, data);
    };
    // The port values of the call, and the pointers to them (null for a
    // port left unconnected).
    const auto hold = [&](const PortState& ports) {
        controls = ports.controls;
        enabled = ports.enabled;
        for (std::size_t row = 0; row < controlCount; ++row)
            connect(static_cast<std::uint32_t>(3 + row),
                    (ports.unconnected & controlBit(row)) != 0 ? nullptr : &controls[row]);
        connect(enabledPort, (ports.unconnected & enabledUnconnected) != 0 ? nullptr : &enabled);
        for (std::uint32_t port = firstReportPort; port < portCount; ++port)
            connect(port, (ports.unconnected & reportsUnconnected) != 0 ? nullptr : &reports[port - firstReportPort]);
    };

    for (std::size_t index = 0; index < session.steps.size(); ++index) {
        const Step& step = session.steps[index];
        switch (step.kind) {
        case StepKind::Activate:
            hold(step.ports);
            descriptor->activate(handle);
            break;
        case StepKind::Deactivate:
            descriptor->deactivate(handle);
            break;
        case StepKind::Run: {
            hold(step.ports);
            float* leftOutput = buffers.prepare(session, index);
            const bool audio = (step.ports.unconnected & audioUnconnected) == 0;
            connect(0, audio ? buffers.input.data() : nullptr);
            connect(1, leftOutput);
            connect(2, buffers.right.data());
            connect(midiPort, (step.ports.unconnected & midiUnconnected) != 0 ? nullptr : sequence.write(step.events));
            descriptor->run(handle, step.frames);
            playback.record(leftOutput, buffers.right.data(), step.frames, capture);
            break;
        }
        }
    }
    descriptor->cleanup(handle);
    return playback;
}

} // namespace tessavane::replay
