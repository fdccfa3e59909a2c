#include "processor/processor.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/control_input.h"
#include "engine/midi_input.h"

namespace tessavane {

bool Processor::prepare(double rate)
{
    if (!acceptsRate(rate))
        return false;
    try {
        engine.prepare(static_cast<float>(rate));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void Processor::activate(const std::array<float, controlCount>& values, bool enabled)
{
    controls.forget();
    givenTempo = noHostTempo;
    hostTempo = noHostTempo;
    for (std::size_t row = 0; row < controlCount; ++row)
        giveControl(row, values[row]);
    engine.setEnabled(enabled);
    chord.emptyChord();
    engine.resetEngine();
}

void Processor::reset()
{
    chord.emptyChord();
    engine.resetEngine();
}

void Processor::process(const AudioBlock& block, std::span<const ProcessorEvent> events)
{
    startBlock(block);
    playEvents(events);
    finishBlock();
}

void Processor::playEvents(std::span<const ProcessorEvent> events)
{
    for (const ProcessorEvent& event : events) {
        playUpTo(event.frame);
        apply(event);
    }
}

void Processor::giveControls(const std::array<float, controlCount>& values)
{
    // Most blocks change no control: one comparison of the whole set, as it
    // came, tells so.
    if (controls.arrivedUnchanged(values))
        return;
    for (std::size_t row = 0; row < controlCount; ++row)
        giveControl(row, values[row]);
}

ProcessorReport Processor::takeReport()
{
    ProcessorReport report;
    for (std::size_t place = 0; place < maxChordNotes; ++place)
        report.chordNotes[place] = chord.shownNote(place);
    report.chordState = chord.state;
    report.activity = readActivity(engine);
    report.tempo = engine.tempo;
    report.tempoFromHost = !std::isnan(hostTempo);
    engine.meters.clear();
    return report;
}

void Processor::apply(const ProcessorEvent& event)
{
    switch (event.kind) {
    case EventKind::Control:
        giveControl(event.row, event.value);
        break;
    case EventKind::Midi:
        applyMidiMessage(engine, chord, event.midi.data());
        break;
    case EventKind::Choke:
        applyChoke(event.key, event.channel);
        break;
    case EventKind::Bypass:
        engine.setEnabled(event.enabled);
        break;
    case EventKind::HostTempo:
        followHostTempo(event.value);
        break;
    case EventKind::FrameMark:
        break;
    }
}

void Processor::giveControl(std::size_t row, float value)
{
    const std::optional<float> held = controls.give(row, value);
    if (!held)
        return;
    if (row == TempoRow)
        giveTempo();
    else
        applyControl(engine, row, *held);
}

// Every key on every channel is All Sound Off; otherwise the matching held
// notes leave the chord and nothing is retuned.
void Processor::applyChoke(std::int16_t key, std::int16_t channel)
{
    if (key < 0 && channel < 0) {
        chord.emptyChord();
        engine.startResetFade();
        return;
    }
    chord.chokeNotes(key, channel);
}

void Processor::followHostTempo(float beatsPerMinute)
{
    hostTempo = std::isfinite(beatsPerMinute) ? clampToRow(TempoRow, beatsPerMinute) : noHostTempo;
    giveTempo();
}

// The host's tempo while its transport gives one, the Tempo control's
// otherwise; nothing before either is known.
void Processor::giveTempo()
{
    const float tempo = std::isnan(hostTempo) ? controls.lastValue[TempoRow] : hostTempo;
    if (std::isnan(tempo) || tempo == givenTempo)
        return;
    givenTempo = tempo;
    applyControl(engine, TempoRow, tempo);
}

} // namespace tessavane
