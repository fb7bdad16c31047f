#!/usr/bin/env python3
# Writes the seed inputs of fuzz_text_atoms into text_atoms/ (run in fuzz/corpus):
#   python3 text_atoms.py
# Layout: mode byte, index entry count and steps, text length (u16 LE), the
# text atoms, then edited paragraphs as (line, length, bytes).
import struct

def run(s):
    u = s.encode('utf-16-le')
    return bytes([len(s)]) + u

def seed(mode, steps, text, edits=()):
    out = bytes([mode, len(steps)]) + bytes(steps) + struct.pack('<H', len(text)) + text
    for line, data in edits:
        out += bytes([line, len(data)]) + data
    return out

every_kind = (run('a' * 127) + b'\xff' + run('b') + b'\xfb\xff\xfb\x15' + bytes([128 + 8]) +
              b'\xfe\x08' + b'\xfe\x0b\x01\x02\x03' + b'\xfd\x08\x00' + bytes(8) +
              run('x\u2011y') + b'\x00')
paragraphs = run('one') + b'\x00' + run('two') + b'\x00' + run('three') + b'\x00'
edited = bytes([128 + 2]) + run('TWO\u2011') + b'\x00'

seeds = {
    'every-kind': seed(0, [], every_kind),
    'indexed': seed(1, [8, 8, 12], paragraphs),
    'edited': seed(7, [8, 8, 12], paragraphs, [(1, edited)]),
    'truncated': seed(1, [8], run('abc')[:5] + b'\xfb'),
    'lone-continuation': seed(0, [], b'\xff' + run('q') + b'\xfc\xff\xff\xff\x07'),
    # Edited paragraphs of a crafted "Options" stream: lines past the text's
    # last line, one of them twice, and an edit with no paragraph end.
    'edited-past-end': seed(7, [8, 8, 12], paragraphs, [(200, edited), (255, edited), (255, run('z')), (2, run('q'))]),
}
for name, data in seeds.items():
    with open('text_atoms/' + name, 'wb') as f:
        f.write(data)
