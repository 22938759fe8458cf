#!/usr/bin/python3
"""Judges an exported chord model on the held-out renders, through the application's own code path.

    evaluate.py --build BUILD_DIR --data DATA_DIR --model MODEL_DIR

Prints the frame accuracy over the 84 chord classes on the held-out songs (other seeds, grooves and
instruments than training), and the key the chord analysis gives for the 48 held-out key songs (two
per key) against the key they were written in.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

HOP = 512 / 22050
TONICS_MAJOR = ["C", "D♭", "D", "E♭", "E", "F", "F♯", "G", "A♭", "A", "B♭", "B"]
TONICS_MINOR = ["C", "C♯", "D", "E♭", "E", "F", "F♯", "G", "G♯", "A", "B♭", "B"]


def key_name(tonic, minor):
    return (TONICS_MINOR if minor else TONICS_MAJOR)[tonic] + (" minor" if minor else " major")


def frame_accuracy(tool, model, folder):
    right = total = 0
    songs = sorted(glob.glob(os.path.join(folder, "*.json")))
    with tempfile.TemporaryDirectory() as work:
        args = []
        for meta in songs:
            name = os.path.basename(meta)[:-5]
            args += [os.path.join(folder, "wav", name + ".wav"), os.path.join(work, name + ".f32")]
        subprocess.run([tool, "--model", model, "--probabilities"] + args, check=True)
        for meta in songs:
            with open(meta) as f:
                song = json.load(f)
            name = os.path.basename(meta)[:-5]
            P = np.fromfile(os.path.join(work, name + ".f32"), dtype=np.float32).reshape(-1, 84)
            predicted = P.argmax(1)
            for start, end, chord in song["chords"]:
                if chord < 0:
                    continue  # a chord the render never plays enough of to name
                lo, hi = int(np.ceil(start / HOP)), min(len(predicted), int(np.ceil(end / HOP)))
                right += int((predicted[lo:hi] == chord).sum())
                total += max(hi - lo, 0)
    return right, total


def key_accuracy(tool, model, folder):
    songs = sorted(glob.glob(os.path.join(folder, "*.json")))
    wavs = [os.path.join(folder, "wav", os.path.basename(m)[:-5] + ".wav") for m in songs]
    out = subprocess.run([tool, "--model", model, "--key"] + wavs, check=True, capture_output=True, text=True).stdout
    found = dict(line.split("\t") for line in out.strip().split("\n"))
    right = 0
    misses = []
    for meta, wav in zip(songs, wavs):
        with open(meta) as f:
            song = json.load(f)
        expected = key_name(song["tonic"], song["minor"])
        if found.get(wav) == expected:
            right += 1
        else:
            misses.append(f"{os.path.basename(wav)}: {expected}, found {found.get(wav)}")
    return right, len(songs), misses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--model", required=True)
    args = parser.parse_args()
    tool = os.path.join(args.build, "chord-features")
    for split in ["heldout", "keys"]:
        right, total = frame_accuracy(tool, args.model, os.path.join(args.data, split))
        print(f"{split}: frame accuracy {right / max(total, 1):.4f} over {total} frames")
    right, total, misses = key_accuracy(tool, args.model, os.path.join(args.data, "keys"))
    print(f"keys: {right} of {total} held-out songs in the right key")
    for miss in misses:
        print("  " + miss)
    return 0


if __name__ == "__main__":
    sys.exit(main())
