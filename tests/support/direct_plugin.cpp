/*
 * Runs the plugin inside the test process through its LV2 descriptor. The constructor loads the
 * default control values, instantiates the plugin and connects its ports to buffers that the
 * object owns. A test then activates it, sets controls, queues events and calls run, after which
 * the outputs and reports can be read from those buffers. Events gather in one atom sequence,
 * which is emptied after each run.
 */
#include "support/direct_plugin.h"

#include <cstring>
#include <stdexcept>

#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>

#include "engine/control_input.h"
#include "plugin/lv2_interface.h"

namespace tessavane {

namespace {

// Room for a few thousand short events per block.
constexpr std::size_t sequenceBytes = 64 * 1024;

} // namespace

DirectUridMap::DirectUridMap()
{
    uris.reserve(16);
    // The feature structures point back into this object, so it must stay at the same address for
    // as long as a plugin uses them.
    mapData.handle = this;
    mapData.map = [](LV2_URID_Map_Handle self, const char* uri) { return static_cast<DirectUridMap*>(self)->map(uri); };
    mapFeature = {LV2_URID__map, &mapData};
    featureList = {&mapFeature, nullptr};
}

LV2_URID DirectUridMap::map(const char* uri)
{
    // An id is the position in the list plus one, because LV2 reserves 0 for "no URID". Entries
    // are only appended, so an id never changes: the first URI gets 1, and asking again returns 1.
    for (std::size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

DirectPlugin::DirectPlugin(double rate)
    : input(maxBlock), left(maxBlock), right(maxBlock), lv2(&pluginDescriptor()),
      sequenceWords(sequenceBytes / sizeof(std::uint64_t))
{
    midiEvent = urids.map(LV2_MIDI__MidiEvent);
    for (std::size_t row = 0; row < directControlCount; ++row)
        controls[row] = ParameterTable[row].defaultValue;
    // On failure handle stays null and no port is connected. The destructor allows for that, but
    // the calls that drive the plugin need a valid handle.
    handle = lv2->instantiate(lv2, rate, "", urids.features());
    if (handle == nullptr)
        return;
    clearSequence();
    connectAll();
}

DirectPlugin::~DirectPlugin()
{
    if (handle != nullptr)
        lv2->cleanup(handle);
}

std::string tapSymbol(std::size_t tap, std::string_view control)
{
    // Appended piece by piece: GCC 12 at -O3 reports false overlaps
    // (-Wrestrict) when "t" is put in front of a temporary string.
    std::string symbol = "t";
    symbol += std::to_string(tap);
    symbol += control;
    return symbol;
}

std::size_t DirectPlugin::controlRow(std::string_view symbol)
{
    for (std::size_t row = 0; row < directControlCount; ++row)
        if (symbol == ParameterTable[row].symbol)
            return row;
    throw std::out_of_range("no control port named " + std::string(symbol));
}

// Returns the float that connectAll ties to the port, so a value written through the reference is
// what the plugin reads at its next run.
float& DirectPlugin::control(std::string_view symbol)
{
    return controls[controlRow(symbol)];
}

void DirectPlugin::connect(std::uint32_t port, void* data)
{
    lv2->connect_port(handle, port, data);
}

void DirectPlugin::connectAll()
{
    connect(0, input.data());
    connect(1, left.data());
    connect(2, right.data());
    // Control ports are consecutive and follow the row order of ParameterTable, so row n sits at
    // directFirstControlPort + n.
    for (std::size_t row = 0; row < directControlCount; ++row)
        connect(directFirstControlPort + static_cast<std::uint32_t>(row), &controls[row]);
    connect(directMidiPort, sequenceWords.data());
    connect(directEnabledPort, &enabled);
    for (std::size_t place = 0; place < directReportCount; ++place)
        connect(directFirstReportPort + static_cast<std::uint32_t>(place), &reports[place]);
}

void DirectPlugin::activate()
{
    lv2->activate(handle);
}

void DirectPlugin::deactivate()
{
    lv2->deactivate(handle);
}

bool DirectPlugin::queueMidi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2)
{
    const std::uint8_t message[3] = {status, data1, data2};
    return queueEvent(frame, midiEvent, message);
}

// Appends in call order without sorting, so callers must queue events by rising frame. Returns
// false, with the sequence unchanged, when the padded event does not fit.
bool DirectPlugin::queueEvent(std::int64_t frame, LV2_URID type, std::span<const std::uint8_t> body)
{
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequenceWords.data());
    const std::uint32_t capacity = static_cast<std::uint32_t>(sequenceBytes - sizeof(LV2_Atom));
    // A three-byte MIDI message takes 16 + 3 = 19 bytes, padded to 24 so that the next event
    // starts on an 8-byte boundary. The event's own size field keeps the unpadded 3.
    const std::uint32_t total = static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + body.size());
    if (capacity - sequence->atom.size < lv2_atom_pad_size(total))
        return false;
    // The event goes right after the last one, counted in bytes from the
    // start of the buffer.
    auto* end = reinterpret_cast<std::uint8_t*>(sequenceWords.data()) + sizeof(LV2_Atom) + sequence->atom.size;
    LV2_Atom_Event header{};
    header.time.frames = frame;
    header.body.size = static_cast<std::uint32_t>(body.size());
    header.body.type = type;
    std::memcpy(end, &header, sizeof(header));
    if (!body.empty())
        std::memcpy(end + sizeof(header), body.data(), body.size());
    sequence->atom.size += lv2_atom_pad_size(total);
    return true;
}

void DirectPlugin::run(std::uint32_t frames)
{
    if (frames > maxBlock)
        throw std::length_error("block longer than the port buffers");
    lv2->run(handle, frames);
    // Queued events last for one block; without this the next run would deliver them again.
    clearSequence();
}

void DirectPlugin::clearSequence()
{
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequenceWords.data());
    // An atom's size leaves out its own header but counts the sequence body, so an empty sequence
    // has this size and not 0.
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->atom.type = urids.map(LV2_ATOM__Sequence);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
}

} // namespace tessavane
