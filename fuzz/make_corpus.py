#!/usr/bin/env python3
"""Writes the seed inputs of plugin_fuzzer into fuzz/corpus.

Each seed is a small host session in the fuzzer's input format (see the
comment at the top of plugin_fuzzer.cpp). Run it again after changing that
format: python3 fuzz/make_corpus.py
"""

import pathlib
import struct

# Indices into sampleRates in plugin_fuzzer.cpp.
RATE = {44100: 0, 48000: 1, 96000: 2, 192000: 3, 22050: 4, 8000: 5, 1: 6, 0.5: 7,
        1e6: 8, 11025: 9, 88200: 10, 384000: 11, 3: 12, 16: 13, 1e-3: 14, 32000: 15,
        0: 16, -48000: 17, 'nan': 18, 'inf': 19}

# Input shapes of fillInput.
SILENCE, NOISE, CONSTANT, ANY_BITS, SPECIALS, DENORMALS, SQUARE, LOUD = range(8)

MIDI, SEQUENCE, OTHER, ZERO, ALL_ONES = 0, 2, 3, 4, 5  # indices into typeChoices


class Session:
    def __init__(self, rate):
        self.data = bytearray([RATE[rate]])

    def connect(self, port, on=True):
        self.data += bytes([0, port, 1 if on else 0])
        return self

    def control_bits(self, row, value):
        self.data += bytes([1, row]) + struct.pack('<f', value)
        return self

    def control_raw(self, row, bits):
        self.data += bytes([1, row]) + struct.pack('<I', bits)
        return self

    def control_special(self, row, which):
        self.data += bytes([2, row, which])
        return self

    def activate(self):
        self.data += bytes([3])
        return self

    def deactivate(self):
        self.data += bytes([4])
        return self

    def event(self, time, type_index, claimed_size, body):
        self.data += bytes([5]) + struct.pack('<qBIB', time, type_index, claimed_size, len(body)) + bytes(body)
        return self

    def run(self, frames, shape=NOISE, seed=1):
        self.data += bytes([6]) + struct.pack('<HBI', frames, shape, seed)
        return self

    def claim(self, size, filler=0):
        self.data += bytes([7]) + struct.pack('<IB', size, filler)
        return self

    def in_place(self, which):
        self.data += bytes([8, which])
        return self

    def reinstantiate(self, rate):
        self.data += bytes([9, RATE[rate]])
        return self

    def midi(self, time, status, data1, data2):
        self.data += bytes([10]) + struct.pack('<hBBB', time, status, data1, data2)
        return self


def seeds():
    # A host's ordinary session: defaults, activate, a few blocks.
    yield 'plain_session', (Session(48000).activate()
                            .run(256).run(512, SQUARE, 40).run(1, NOISE, 7).run(0))

    # Chords, tap controllers, All Sound Off, at frames inside the block.
    chords = Session(44100).activate()
    for note in (60, 64, 67, 71, 74):
        chords.midi(10, 0x90, note, 127)
    chords.run(512)
    for i, note in enumerate((64, 60, 67, 71, 74)):
        chords.midi(100 + 50 * i, 0x80, note, 0)
    for controller in range(16, 32):
        chords.midi(controller * 10, 0xB0, controller, (controller * 9) % 128)
    chords.midi(300, 0xB0, 120, 0).midi(301, 0xB0, 120, 0)
    yield 'chords_and_controllers', chords.run(1024).run(4096, SILENCE)

    # Sequences that lie: sizes beyond the sequence, out-of-order and
    # negative times, other types, 1- and 2-byte MIDI, a claim shorter
    # than what was written.
    lies = Session(96000).activate()
    lies.event(200, MIDI, 3, [0x90, 60, 100])
    lies.event(-5, MIDI, 3, [0x90, 62, 100])
    lies.event(100, MIDI, 2, [0xC0, 5])
    lies.event(50, MIDI, 1, [0xF8])
    lies.event(1 << 40, MIDI, 3, [0x80, 60, 0])
    lies.event(-(1 << 62), OTHER, 8, [1, 2, 3, 4, 5, 6, 7, 8])
    lies.event(300, MIDI, 0, [])
    lies.event(310, MIDI, 40, [0xB0, 120, 0])
    lies.event(320, ALL_ONES, 0xFFFFFFF0, [0x90, 1, 1])
    lies.run(512)
    lies.event(10, MIDI, 3, [0x90, 60, 100]).event(20, MIDI, 3, [0x80, 60, 0])
    lies.claim(20, 0xFF).run(512)
    lies.event(0, MIDI, 3, [0xB0, 120, 0]).claim(3, 0x7F).run(64)
    yield 'lying_sequences', lies

    # Controls at NaN, infinities, denormals and out of range; module
    # switches; a NaN input block, then finite ones.
    controls = Session(22050)
    for row in range(37):
        controls.control_special(row, 5 + row % 18)
    controls.activate().run(256)
    for row in (8, 16, 24, 32):
        controls.control_bits(row, float(row % 5)).control_bits(row + 7, 100.0)
    controls.control_bits(2, 100.0).control_bits(4, 300.0).control_raw(6, 0x7FC00001)
    controls.run(512, NOISE, 3).run(256, CONSTANT, 0x7FC00000).run(256, SPECIALS, 0)
    controls.run(1024, NOISE, 4).run(512, DENORMALS, 9).run(512, LOUD, 11)
    yield 'extreme_controls', controls

    # A NaN block, then an infinite one with the input gain at 0 (whose
    # product is NaN too), each followed by finite blocks: the echoes must
    # stay finite. Once a NaN was stored in the line and fed back forever.
    nan = Session(48000).control_bits(2, 100.0).control_bits(1, 0.0).control_bits(5, 0.0)
    nan.activate().run(512, NOISE, 1)
    nan.run(64, CONSTANT, 0x7FC00000).run(4096, NOISE, 2)
    nan.control_bits(0, 0.0).run(64, CONSTANT, 0x7F800000).run(4096, NOISE, 3)
    yield 'nan_input_then_finite', nan

    # Odd rates, refused rates, and a new instance at each.
    rates = Session(1).activate().run(64)
    for rate in (0.5, 0, 'nan', 1e-3, 192000):
        rates.reinstantiate(rate).activate().run(300, SQUARE, 3)
    yield 'odd_rates', rates

    # Ports: outputs and MIDI disconnected and back, indices past 40, in-place
    # processing, the largest block.
    ports = Session(8000).activate()
    ports.connect(2, False).run(128).connect(2, True)
    ports.connect(0, False).run(128).connect(0, True)
    ports.connect(40, False).midi(5, 0x90, 1, 1).run(128).connect(40, True)
    ports.connect(200, True).connect(207, True).connect(41, True).connect(47, False)
    ports.connect(9, False).control_bits(6, 0.0).run(128).connect(9, True)
    ports.in_place(3).run(8192, NOISE, 5).in_place(1).run(100).in_place(0)
    ports.deactivate().run(64).activate().deactivate().deactivate().run(8192, SQUARE, 2)
    yield 'ports_and_blocks', ports


def main():
    folder = pathlib.Path(__file__).resolve().parent / 'corpus'
    folder.mkdir(exist_ok=True)
    for name, session in seeds():
        (folder / name).write_bytes(bytes(session.data))


if __name__ == '__main__':
    main()
