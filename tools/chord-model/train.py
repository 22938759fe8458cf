#!/usr/bin/python3
"""Trains the chord model on the features generate_data.py made and exports it as a graph model.

    train.py --data DATA_DIR --out MODEL_DIR [--epochs 30] [--threads 4]

The network is a stack of dilated 1-D convolutions over the 84 rows of the compressed semitone
spectrum (receptive field 129 frames, about 3 s), ending in 84 chord scores per frame. Seeds are
fixed and the run is single-process, so the same data give the same weights.
"""
import argparse
import glob
import json
import os
import random
import sys
import time

# One BLAS thread per torch thread: both pools at once starve each other.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np
import torch
import torch.nn as nn

from export_graph_model import export

NOTES = 84
CLASSES = 84
HOP = 512 / 22050
CROP = 512  # frames per training example (about 12 s)


class Conv(nn.Module):
    """A 1-D convolution (same padding, one dilation) over frames-last activations [batch, frames,
    channels], as one matrix product of the k shifted copies: the CPU build of torch runs dilated
    convolutions very slowly. The weight keeps Conv1d's layout [out, in, k] for the exporter."""

    def __init__(self, cin, cout, k, dilation=1):
        super().__init__()
        reference = nn.Conv1d(cin, cout, k)  # for its initialisation
        self.weight = nn.Parameter(reference.weight.detach().clone())
        self.bias = nn.Parameter(reference.bias.detach().clone())
        self.k = k
        self.dilation = dilation

    def forward(self, x):
        frames = x.shape[1]
        pad = self.dilation * (self.k - 1) // 2
        xp = nn.functional.pad(x, (0, 0, pad, pad))
        taps = torch.cat([xp[:, j * self.dilation:j * self.dilation + frames] for j in range(self.k)], dim=2)
        w = self.weight.permute(2, 1, 0).reshape(-1, self.weight.shape[0])
        return torch.matmul(taps, w) + self.bias


class ChordNet(nn.Module):
    def __init__(self, channels=48, dilations=(1, 2, 4, 8, 16, 32)):
        super().__init__()
        self.dilations = list(dilations)
        self.input = Conv(NOTES, channels, 3)
        self.blocks = nn.ModuleList(Conv(channels, channels, 3, d) for d in dilations)
        self.output = Conv(channels, CLASSES, 1)
        self.dropout = nn.Dropout(0.1)

    def forward(self, x):  # [batch, 84, frames] -> [batch, frames, 84]
        h = torch.relu(self.input(x.transpose(1, 2)))
        for block in self.blocks:
            h = h + self.dropout(torch.relu(block(h)))
        return self.output(h)


def frame_labels(song, frames):
    """The chord class of every frame; -1 past the end of the chart (the tail of the last notes)."""
    labels = np.full(frames, -1, dtype=np.int64)
    for start, end, chord in song["chords"]:
        lo = int(np.ceil(start / HOP))
        hi = min(frames, int(np.ceil(end / HOP)))
        labels[lo:hi] = chord
    return labels


def load_split(folder):
    songs = []
    for meta in sorted(glob.glob(os.path.join(folder, "*.json"))):
        with open(meta) as f:
            song = json.load(f)
        features = np.fromfile(meta[:-5] + ".f32", dtype=np.float32)
        frames = features.size // NOTES
        songs.append((song, features.reshape(NOTES, frames), frame_labels(song, frames)))
    return songs


def batches(songs, rng, batch_size):
    """Random crops, each transposed by a random number of semitones (spectrum rows and labels alike)."""
    order = list(range(len(songs)))
    rng.shuffle(order)
    for i in range(0, len(order), batch_size):
        xs, ys = [], []
        for j in order[i:i + batch_size]:
            _, x, y = songs[j]
            frames = x.shape[1]
            start = rng.randrange(max(frames - CROP, 0) + 1)
            x, y = x[:, start:start + CROP], y[start:start + CROP]
            shift = rng.randrange(-5, 7)
            x = np.roll(x, shift, axis=0)
            if shift > 0:
                x[:shift] = 0
            elif shift < 0:
                x[shift:] = 0
            y = np.where(y >= 0, (y // 12) * 12 + (y % 12 + shift) % 12, -1)
            pad = CROP - x.shape[1]
            if pad:
                x = np.pad(x, ((0, 0), (0, pad)))
                y = np.pad(y, (0, pad), constant_values=-1)
            xs.append(x)
            ys.append(y)
        yield torch.from_numpy(np.stack(xs)), torch.from_numpy(np.stack(ys))


def frame_accuracy(model, songs):
    model.eval()
    right = total = 0
    with torch.no_grad():
        for _, x, y in songs:
            scores = model(torch.from_numpy(x)[None])[0]
            keep = y >= 0
            right += int((scores.argmax(1).numpy()[keep] == y[keep]).sum())
            total += int(keep.sum())
    model.train()
    return right / max(total, 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--data", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--epochs", type=int, default=30)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--channels", type=int, default=48)
    parser.add_argument("--crops", type=int, default=1, help="crops of every song per epoch")
    args = parser.parse_args()

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)

    train = load_split(os.path.join(args.data, "train"))
    heldout = load_split(os.path.join(args.data, "heldout"))
    print(f"{len(train)} training songs, {sum(s[1].shape[1] for s in train)} frames; {len(heldout)} held out", flush=True)

    model = ChordNet(args.channels)
    optimizer = torch.optim.AdamW(model.parameters(), lr=2e-3, weight_decay=1e-4)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimizer, max_lr=3e-3, total_steps=args.epochs * ((len(train) + 15) // 16) * args.crops)
    loss_of = nn.CrossEntropyLoss(ignore_index=-1)
    rng = random.Random(args.seed)
    for epoch in range(args.epochs):
        total = 0.0
        steps = 0
        started = time.time()
        for _ in range(args.crops):
            for x, y in batches(train, rng, 16):
                optimizer.zero_grad()
                loss = loss_of(model(x).reshape(-1, CLASSES), y.reshape(-1))
                loss.backward()
                optimizer.step()
                schedule.step()
                total += float(loss)
                steps += 1
        report = f"epoch {epoch + 1}: loss {total / steps:.4f}, {time.time() - started:.0f} s"
        if (epoch + 1) % 5 == 0 or epoch + 1 == args.epochs:
            report += f", held-out frame accuracy {frame_accuracy(model, heldout):.4f}"
        print(report, flush=True)
        # A run that is stopped early still leaves the latest weights behind.
        model.eval()
        export(model, args.out)
        model.train()

    model.eval()
    export(model, args.out)
    print(f"exported to {args.out}")


if __name__ == "__main__":
    sys.exit(main())
