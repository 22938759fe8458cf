#!/usr/bin/python3
"""Renders chord progressions for training and evaluating the chord model.

Each song is a chord chart (key, tempo, groove, instruments, chords on a grid of two beats) turned
into MIDI by mma and into 22050 Hz audio by fluidsynth with one of Debian's General MIDI soundfonts,
then into features by the application's own spectrum code (chord-features). Everything is drawn from
a seeded random generator, so the same arguments give the same songs, and a larger --train only
adds songs after the ones a smaller one made.

    generate_data.py --build BUILD_DIR --out DATA_DIR [--train 2400] [--heldout 96] [--jobs 6]

DATA_DIR/<split>/<song>.json holds the labels, <song>.f32 the features (84 × frames, note-major). The
labels ("chords") name what the render plays (sounding_labels.py); "written" keeps the chart's own.
"""
import argparse
import json
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile

from sounding_labels import read_notes, sounding_labels

SOUNDFONTS = ["/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"]

MMA_LIBRARY = "/usr/share/mma/lib/stdlib"

# 4/4 grooves. The held-out ones (and every variant of theirs) never appear in training.
HELDOUT_GROOVES = ["softrock", "rockballad", "folkballad", "showtune", "slowjazz", "mellowjazz", "bluegrass",
                   "son"]
# Files whose grooves are a click, or not a band playing chords.
NOT_BANDS = ["metronome", "metronome6", "trance"]


def train_grooves():
    """The grooves and variants of every 4/4 file of mma's standard library, save the held-out files
    and the intros, endings and fills, one list per file. Sorted, so the same library gives the same
    lists."""
    families = []
    for file in sorted(os.listdir(MMA_LIBRARY)):
        base = file[:-4]
        if not file.endswith(".mma") or base in HELDOUT_GROOVES or base in NOT_BANDS:
            continue
        with open(os.path.join(MMA_LIBRARY, file), errors="replace") as f:
            lines = [line.split() for line in f]
        times = [words[1] for words in lines if len(words) > 1 and words[0].lower() == "time"]
        if not times or times[0] != "4":
            continue
        names = {words[1] for words in lines if len(words) > 1 and words[0].lower() == "defgroove"}
        names = sorted((n for n in names if not any(p in n.lower() for p in ("intro", "end", "fill", "break"))),
                       key=str.lower)
        if names:
            families.append(names)
    return families


TRAIN_GROOVE_FAMILIES = train_grooves()

# General MIDI program names as mma knows them.
TRAIN_CHORD_VOICES = ["Piano1", "Piano2", "EPiano", "NylonGuitar", "CleanGuitar", "Organ1", "Strings",
                      "SlowStrings", "Harpsichord", "JazzGuitar", "Accordion", "SynthStrings1", "Piano3",
                      "ReedOrgan", "WarmPad", "Vibraphone", "Clavinet", "Celesta", "MusicBox", "Organ3",
                      "ChurchOrgan", "Harmonica", "Bandoneon", "MutedGuitar", "OverDriveGuitar",
                      "DistortionGuitar", "TremoloStrings", "PizzicatoString", "OrchestralHarp",
                      "SynthStrings2", "VoiceOohs", "BrassSection", "SynthBrass1", "PolySynth", "HaloPad",
                      "Xylophone", "Banjo", "Fantasia"]
HELDOUT_CHORD_VOICES = ["Honky-TonkPiano", "SteelGuitar", "Organ2", "ChoirAahs", "Marimba", "RhodesPiano"]
TRAIN_BASS_VOICES = ["FingeredBass", "AcousticBass", "PickedBass", "FretlessBass", "SynthBass1", "SlapBass2",
                     "ContraBass", "Tuba"]
HELDOUT_BASS_VOICES = ["SlapBass1", "SynthBass2"]

ROOT_NAMES = ["C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"]
MMA_QUALITIES = ["", "m", "7", "M7", "m7", "mb5", "m7b5"]
INTERVALS = [[0, 4, 7], [0, 3, 7], [0, 4, 7, 10], [0, 4, 7, 11], [0, 3, 7, 10], [0, 3, 6], [0, 3, 6, 10]]

# Diatonic chords as (degree in semitones above the tonic, qualities to choose from, weight). The
# weights follow how often songs in a key play each degree: the tonic most, then the dominant, the
# relative and the subdominant.
MAJOR_CHORDS = [(0, [0, 0, 3], 23), (2, [1, 1, 4], 4), (4, [1, 4], 4), (5, [0, 0, 3], 8), (7, [0, 0, 2], 10),
                (9, [1, 1, 4], 9), (11, [5, 6], 1)]
MINOR_CHORDS = [(0, [1, 1, 4], 20), (2, [5, 6], 1), (3, [0, 0, 3], 7), (5, [1, 1, 4], 5), (7, [0, 2, 1], 10),
                (8, [0, 0, 3], 6), (10, [0, 0, 2], 7)]


def chord_text(root, quality, bass=None):
    text = ROOT_NAMES[root % 12] + MMA_QUALITIES[quality]
    if bass is not None:
        text += "/" + ROOT_NAMES[bass % 12]
    return text


def diatonic_chord(rng, tonic, minor):
    table = MINOR_CHORDS if minor else MAJOR_CHORDS
    degree, qualities, _ = rng.choices(table, weights=[w for _, _, w in table])[0]
    return (tonic + degree) % 12, rng.choice(qualities)


def progression(rng, tonic, minor, segments, chromatic):
    """Chord classes, one per two-beat segment, changing on segments or whole bars. A song in a key
    opens on its tonic and closes its phrases of four bars as songs do: on the dominant, or on the
    dominant then the tonic."""
    chords = []
    tonic_quality = 1 if minor else 0
    tonic_seventh = 4 if minor else 3
    while len(chords) < segments:
        if not chords:
            chord = (tonic, tonic_quality if rng.random() < 0.7 else tonic_seventh)
        elif chromatic or rng.random() < 0.12:
            # Anything at all: secondary dominants, borrowed chords, every class of the 84.
            chord = (rng.randrange(12), rng.randrange(7))
        else:
            chord = diatonic_chord(rng, tonic, minor)
        length = rng.choice([1, 2, 2, 2, 4]) if len(chords) % 2 == 0 else 1
        chords.extend([chord] * length)
    chords = chords[:segments]
    if chromatic:
        return chords
    dominant = (tonic + 7) % 12
    for end in range(8, segments - 3, 8):
        ending = rng.random()
        if ending < 0.45:
            chords[end - 2:end] = [(dominant, rng.choice([0, 2])), (tonic, tonic_quality)]
        elif ending < 0.7:
            chords[end - 2:end] = [(dominant, rng.choice([0, 2]))] * 2
    if segments >= 4:
        # A cadence to the tonic at the end of the piece.
        chords[-4:] = [(dominant, rng.choice([0, 2]))] * 2 + [(tonic, tonic_quality)] * 2
    return chords


def inversion(rng, root, quality):
    if rng.random() >= 0.15:
        return None
    tones = INTERVALS[quality]
    return (root + rng.choice(tones[1:])) % 12


def song_chart(rng, split, index, key=None):
    heldout = split != "train"
    tonic, minor = key if key else (rng.randrange(12), rng.random() < 0.45)
    chromatic = key is None and rng.random() < (0.3 if not heldout else 0.5)
    tempo = rng.randint(60, 180)
    bars = rng.randint(8, 20)
    groove = rng.choice(HELDOUT_GROOVES) if heldout else rng.choice(rng.choice(TRAIN_GROOVE_FAMILIES))
    chord_voice = rng.choice(HELDOUT_CHORD_VOICES if heldout else TRAIN_CHORD_VOICES)
    bass_voice = rng.choice(HELDOUT_BASS_VOICES if heldout else TRAIN_BASS_VOICES)
    segments = progression(rng, tonic, minor, bars * 2, chromatic)
    lines = [f"Tempo {tempo}", f"Groove {groove}", f"AllTracks Chord Voice {chord_voice}",
             f"AllTracks Arpeggio Voice {chord_voice}", f"AllTracks Bass Voice {bass_voice}",
             f"AllTracks Walk Voice {bass_voice}", f"RndSeed {rng.randrange(1 << 30)}"]
    labels = []
    beat = 60.0 / tempo
    for bar in range(bars):
        tokens = []
        for half in range(2):
            i = bar * 2 + half
            root, quality = segments[i]
            if i > 0 and segments[i - 1] == segments[i]:
                tokens += ["/", "/"]
                labels[-1][1] = (i + 1) * 2 * beat
            else:
                tokens += [chord_text(root, quality, inversion(rng, root, quality)), "/"]
                labels.append([i * 2 * beat, (i + 1) * 2 * beat, root + 12 * quality])
        lines.append(f"{bar + 1} " + " ".join(tokens))
    return {
        "name": f"{split}-{index:04d}",
        "mma": "\n".join(lines) + "\n",
        "tonic": tonic,
        "minor": minor,
        "tempo": tempo,
        "groove": groove,
        "voices": [chord_voice, bass_voice],
        "soundfont": rng.choice(SOUNDFONTS),
        "gain": round(rng.uniform(0.25, 0.9), 3),
        "chromatic": chromatic,
        "chords": labels,
    }


def make_midi(chart, work):
    mma_file = os.path.join(work, "song.mma")
    midi = os.path.join(work, "song.mid")
    with open(mma_file, "w") as f:
        f.write(chart["mma"])
    done = subprocess.run(["mma", "-w", "-f", midi, mma_file], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return midi if done.returncode == 0 and os.path.exists(midi) else None


def save_labels(chart, midi, target):
    """The chart with labels naming what the render plays; the chart's own stay as "written"."""
    written = chart.get("written", chart["chords"])
    song = {k: v for k, v in chart.items() if k not in ("mma", "chords", "written")}
    song |= {"written": written, "chords": sounding_labels(read_notes(midi), written), "mma": chart["mma"]}
    with open(target + ".json", "w") as f:
        json.dump(song, f)


def render(job):
    chart, folder, features_tool = job
    name = chart["name"]
    target = os.path.join(folder, name)
    if os.path.exists(target + ".f32") and os.path.exists(target + ".json"):
        with open(target + ".json") as f:
            if "written" in json.load(f):
                return name, True
        # Made before labels named what is played: the MIDI alone gives them (mma is seeded).
        with tempfile.TemporaryDirectory() as work:
            midi = make_midi(chart, work)
            if not midi:
                return name, False
            save_labels(chart, midi, target)
        return name, True
    with tempfile.TemporaryDirectory() as work:
        midi = make_midi(chart, work)
        wav = os.path.join(work, "song.wav")
        quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not midi:
            return name, False
        if subprocess.run(["fluidsynth", "-ni", "-q", "-g", str(chart["gain"]), "-r", "22050", "-F", wav,
                           chart["soundfont"], midi], **quiet).returncode != 0:
            return name, False
        keep = os.path.join(folder, "wav")
        if chart.get("keepWav"):
            os.makedirs(keep, exist_ok=True)
            subprocess.run(["cp", wav, os.path.join(keep, name + ".wav")])
        if subprocess.run([features_tool, wav, target + ".f32"], **quiet).returncode != 0:
            return name, False
        save_labels(chart, midi, target)
    return name, True


def charts(seed, split, count):
    rng = random.Random(f"{seed}-{split}")
    out = []
    for i in range(count):
        # The held-out key songs: two of every key, diatonic.
        key = (i % 12, (i // 12) % 2 == 1) if split == "keys" else None
        chart = song_chart(rng, split, i, key)
        chart["keepWav"] = split != "train"
        out.append(chart)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="build folder holding chord-features")
    parser.add_argument("--out", required=True)
    parser.add_argument("--train", type=int, default=2400)
    parser.add_argument("--heldout", type=int, default=96)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    tool = os.path.join(args.build, "chord-features")
    splits = [("train", args.train, args.seed), ("heldout", args.heldout, args.seed + 1000), ("keys", 48, args.seed + 2000)]
    jobs = []
    for split, count, seed in splits:
        folder = os.path.join(args.out, split)
        os.makedirs(folder, exist_ok=True)
        jobs += [(chart, folder, tool) for chart in charts(seed, split, count)]
    failed = 0
    with multiprocessing.Pool(args.jobs) as pool:
        for n, (name, ok) in enumerate(pool.imap_unordered(render, jobs), 1):
            failed += not ok
            if not ok:
                print("failed:", name, file=sys.stderr)
            if n % 50 == 0:
                print(f"{n}/{len(jobs)}", flush=True)
    print(f"done, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
