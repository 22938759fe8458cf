"""Chord labels that name what a render plays, read from the MIDI file mma wrote.

A chart's chord is what mma was asked for; a groove may not play all of it (some comp only the root
and fifth, some rest for a bar and leave the chord to a picked line). A seventh that never sounds is
not heard, so the label falls back to the triad; a chord whose third (or a diminished chord whose
flat fifth) never sounds cannot be told from its neighbours, so its frames are left unlabelled.
"""
import struct

# Chord tones by quality, as in the charts: maj, m, 7, maj7, m7, dim, m7♭5.
INTERVALS = [[0, 4, 7], [0, 3, 7], [0, 4, 7, 10], [0, 4, 7, 11], [0, 3, 7, 10], [0, 3, 6], [0, 3, 6, 10]]
TRIAD_OF = {2: 0, 3: 0, 4: 1, 6: 5}
UNKNOWN = -1
# A tone counts as played when it sounds for at least this share of its chord's span.
PRESENT = 0.1
DRUM_CHANNEL = 9


def _varlen(data, pos):
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            return value, pos


def _track_events(data):
    """(tick, kind, values) for tempo changes and note starts and ends of one track."""
    pos, tick, status = 0, 0, 0
    while pos < len(data):
        delta, pos = _varlen(data, pos)
        tick += delta
        if data[pos] & 0x80:
            status = data[pos]
            pos += 1
        if status == 0xFF:
            kind = data[pos]
            length, pos = _varlen(data, pos + 1)
            if kind == 0x51 and length == 3:
                yield tick, "tempo", (int.from_bytes(data[pos:pos + 3], "big"),)
            pos += length
            status = 0
        elif status in (0xF0, 0xF7):
            length, pos = _varlen(data, pos)
            pos += length
            status = 0
        else:
            kind, channel = status & 0xF0, status & 0x0F
            size = 1 if kind in (0xC0, 0xD0) else 2
            values = data[pos:pos + size]
            pos += size
            if kind == 0x90 and values[1] > 0:
                yield tick, "on", (channel, values[0])
            elif kind == 0x80 or (kind == 0x90 and values[1] == 0):
                yield tick, "off", (channel, values[0])


def read_notes(path):
    """Every pitched note of a MIDI file as (start, end, pitch) in seconds."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"MThd":
        raise ValueError(f"{path}: not a MIDI file")
    length = struct.unpack(">I", data[4:8])[0]
    _, tracks, division = struct.unpack(">HHH", data[8:14])
    if division & 0x8000:
        raise ValueError(f"{path}: SMPTE time is not supported")
    pos = 8 + length
    events = []
    for _ in range(tracks):
        if data[pos:pos + 4] != b"MTrk":
            raise ValueError(f"{path}: damaged track")
        size = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        events += _track_events(data[pos + 8:pos + 8 + size])
        pos += 8 + size
    tempos = sorted((tick, values[0]) for tick, kind, values in events if kind == "tempo")

    def seconds(tick):
        time, last_tick, per_quarter = 0.0, 0, 500000
        for change, tempo in tempos:
            if change >= tick:
                break
            time += (change - last_tick) * per_quarter / division / 1e6
            last_tick, per_quarter = change, tempo
        return time + (tick - last_tick) * per_quarter / division / 1e6

    notes, sounding = [], {}
    for tick, kind, values in sorted(((t, k, v) for t, k, v in events if k != "tempo"),
                                     key=lambda e: (e[0], e[1] == "on")):
        channel, pitch = values
        if channel == DRUM_CHANNEL:
            continue
        if kind == "on":
            sounding.setdefault((channel, pitch), []).append(tick)
        elif sounding.get((channel, pitch)):
            notes.append((seconds(sounding[(channel, pitch)].pop(0)), seconds(tick), pitch))
    return notes


def sounding_labels(notes, chords):
    """The chart's labels ([start, end, class]) made to name what the notes play."""
    out = []
    for start, end, chord in chords:
        span = end - start
        heard = [0.0] * 12
        for on, off, pitch in notes:
            overlap = min(off, end) - max(on, start)
            if overlap > 0:
                heard[pitch % 12] += overlap
        root, quality = chord % 12, chord // 12
        tones = INTERVALS[quality]

        def played(interval):
            return heard[(root + interval) % 12] >= PRESENT * span

        if not played(tones[1]) or (quality in (5, 6) and not played(tones[2])):
            label = UNKNOWN
        elif len(tones) == 4 and not played(tones[3]):
            label = root + 12 * TRIAD_OF[quality]
        else:
            label = chord
        out.append([start, end, label])
    return out
