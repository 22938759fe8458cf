#!/usr/bin/python3
"""Trains the chord model on the features generate_data.py made and exports it as a graph model.

    train.py --data DATA_DIR --out MODEL_DIR [--epochs 40] [--threads 8] [--arch pitch|time]

The shipped network (--arch pitch, PitchNet) judges every root with the same weights: a front end over
[time, pitch], the octaves of each pitch class side by side, then dilated convolutions over time
(receptive field about 3 s) with blocks where each root reads the other pitch classes, ending in 84
chord scores per frame. --arch time is the earlier plain stack of 1-D convolutions with the 84 notes
as channels. An epoch is one random crop of every training song, transposed, with a random tone
colour and, for some crops, another instrument's overtones. Seeds are fixed and the run is
single-process with a fixed thread count, so the same data and thread count give the same weights.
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

from export_graph_model import export, load_weights

NOTES = 84
CLASSES = 84
HOP = 512 / 22050
CROP = 512  # frames per training example (about 12 s)


class ChordNet(nn.Module):
    """[batch, 84, frames] -> [batch, frames, 84]. Same-padded convolutions, so any length works."""

    def __init__(self, channels=80, dilations=(1, 2, 4, 8, 16, 32), dropout=0.05):
        super().__init__()
        self.dilations = list(dilations)
        self.input = nn.Conv1d(NOTES, channels, 3, padding=1)
        self.blocks = nn.ModuleList(nn.Conv1d(channels, channels, 3, padding=d, dilation=d) for d in dilations)
        self.output = nn.Conv1d(channels, CLASSES, 1)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x):
        h = torch.relu(self.input(x))
        for block in self.blocks:
            h = h + self.dropout(torch.relu(block(h)))
        return self.output(h).transpose(1, 2)


class PitchNet(nn.Module):
    """[batch, 84, frames] -> [batch, frames, 84], the same weights at every pitch. A front end reads
    the intervals around each note (an octave each way, three frames); the seven octaves of each
    pitch class are then laid side by side as channels, and dilated convolutions over time judge
    each of the twelve roots alike, ending in seven quality scores per root."""

    def __init__(self, channels=48, front=16, dilations=(1, 2, 4, 8, 16, 32), dropout=0.05,
                 across=(2, 5), across_width=24):
        super().__init__()
        self.front_channels = front
        self.dilations = list(dilations)
        self.across_after = list(across)
        self.front = nn.Conv2d(1, front, (3, 25), padding=(1, 12))
        self.mix = nn.Conv2d(front, front, 1)
        self.fold = nn.Conv2d(7 * front, channels, 1)
        self.blocks = nn.ModuleList(nn.Conv2d(channels, channels, (3, 1), padding=(d, 0), dilation=(d, 1))
                                    for d in dilations)
        # After the time convolutions have gathered each pitch class's evidence, a root reads the other
        # eleven pitch classes (circularly, relative to itself): a seventh picked between the chord's
        # strokes still counts. Residual, with the second layer starting at zero.
        self.across = nn.ModuleList(nn.Conv2d(channels, across_width, (1, 13)) for _ in across)
        self.across_back = nn.ModuleList(nn.Conv2d(across_width, channels, 1) for _ in across)
        for back in self.across_back:
            nn.init.zeros_(back.weight)
            nn.init.zeros_(back.bias)
        self.output = nn.Conv2d(channels, 7, 1)
        self.dropout = nn.Dropout(dropout)

    def forward(self, x):
        batch, _, frames = x.shape
        h = x.transpose(1, 2)[:, None]  # [batch, 1, frames, 84]
        h = torch.relu(self.mix(torch.relu(self.front(h))))
        # [batch, front, frames, 84] -> [batch, 7 octaves × front, frames, 12 pitch classes]
        h = h.reshape(batch, self.front_channels, frames, 7, 12).permute(0, 3, 1, 2, 4)
        h = torch.relu(self.fold(h.reshape(batch, 7 * self.front_channels, frames, 12)))
        for i, block in enumerate(self.blocks):
            h = h + self.dropout(torch.relu(block(h)))
            if i in self.across_after:
                k = self.across_after.index(i)
                # Twelve pitch classes twice over: the 13-wide window at root r sees r..r+12 (mod 12).
                a = torch.relu(self.across[k](torch.cat([h, h], 3)))
                h = h + self.across_back[k](a)
        y = self.output(h)  # [batch, 7 qualities, frames, 12 roots]
        return y.permute(0, 2, 1, 3).reshape(batch, frames, CLASSES)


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


def recompressed(v):
    """Linear note strengths back into the compressed features, their peak taken again."""
    return np.log1p(100 * v / max(float(v.max()), 1e-9)).astype(np.float32)


def recoloured(x, rng):
    """The features of the same song through a random smooth equaliser. The spectrum is linear in
    the signal, so a filter scales each note's row; the compression's peak is taken again after it."""
    rows = np.arange(NOTES) / (NOTES - 1) - 0.5
    slope, bend = rng.uniform(-2.5, 2.5), rng.uniform(-2.0, 2.0)
    gain = np.exp(slope * rows + bend * (rows ** 2 - 1 / 12)).astype(np.float32)
    return recompressed(np.expm1(x) * gain[:, None])


# Overtones an instrument may have more of than the rendered one: the octave, the twelfth, two
# octaves, the major third and the fifth above those, and a marimba-like tenth partial.
OVERTONES = [12, 19, 24, 28, 31, 40]


def with_other_overtones(x, rng):
    """The features as another instrument might give them: each note also sounding a few semitones
    up by a random share of its own strength. Added before the compression, where sounds add."""
    v = np.expm1(x)
    out = v.copy()
    for shift in OVERTONES:
        if rng.random_sample() < 0.5:
            out[shift:] += rng.uniform(0.0, 0.6) * v[:-shift]
    return recompressed(out)


def batches(songs, rng, nprng, batch_size, overtones=0.0):
    """Random crops, each transposed by a random number of semitones (spectrum rows and labels
    alike) and most of them recoloured."""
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
            if overtones and nprng.random_sample() < overtones:
                x = with_other_overtones(x, nprng)
            if nprng.random_sample() < 0.7:
                x = recoloured(x, nprng)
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
    parser.add_argument("--epochs", type=int, default=40)
    parser.add_argument("--threads", type=int, default=8)
    parser.add_argument("--seed", type=int, default=7)
    parser.add_argument("--arch", choices=["pitch", "time"], default="pitch")
    parser.add_argument("--channels", type=int, help="width of the convolutions over time (48 pitch, 80 time)")
    parser.add_argument("--across", default="2,5",
                        help="blocks after which a root reads the other pitch classes ('' for none)")
    parser.add_argument("--overtones", type=float, default=0.5,
                        help="share of crops given another instrument's overtones (0 for none)")
    parser.add_argument("--batch", type=int, default=16)
    parser.add_argument("--lr", type=float, default=3e-3, help="peak learning rate")
    parser.add_argument("--start-from", help="an exported model of the same network to train on from")
    parser.add_argument("--songs", type=int, default=0, help="train on the first N songs only (0: all)")
    parser.add_argument("--check-every", type=int, default=10, help="epochs between held-out checks")
    args = parser.parse_args()

    random.seed(args.seed)
    np.random.seed(args.seed)
    torch.manual_seed(args.seed)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)

    train = load_split(os.path.join(args.data, "train"))
    if args.songs:
        train = train[:args.songs]
    heldout = load_split(os.path.join(args.data, "heldout"))
    print(f"{len(train)} training songs, {sum(s[1].shape[1] for s in train)} frames; {len(heldout)} held out", flush=True)

    across = tuple(int(i) for i in args.across.split(",") if i)
    model = PitchNet(args.channels or 48, across=across) if args.arch == "pitch" else ChordNet(args.channels or 80)
    if args.start_from:
        load_weights(model, args.start_from)
    weights = sum(p.numel() for p in model.parameters())
    print(f"{weights} weights ({weights * 4 / 1024:.0f} KiB)", flush=True)
    steps_per_epoch = (len(train) + args.batch - 1) // args.batch
    optimizer = torch.optim.AdamW(model.parameters(), lr=args.lr, weight_decay=1e-4)
    schedule = torch.optim.lr_scheduler.OneCycleLR(optimizer, max_lr=args.lr, total_steps=args.epochs * steps_per_epoch,
                                                   pct_start=0.1)
    loss_of = nn.CrossEntropyLoss(ignore_index=-1)
    rng = random.Random(args.seed)
    nprng = np.random.RandomState(args.seed)
    began = time.time()
    for epoch in range(args.epochs):
        total = 0.0
        steps = 0
        started = time.time()
        for x, y in batches(train, rng, nprng, args.batch, args.overtones):
            optimizer.zero_grad()
            loss = loss_of(model(x).reshape(-1, CLASSES), y.reshape(-1))
            loss.backward()
            optimizer.step()
            schedule.step()
            total += float(loss)
            steps += 1
        report = f"epoch {epoch + 1}: loss {total / steps:.4f}, {time.time() - started:.0f} s"
        if (epoch + 1) % args.check_every == 0 or epoch + 1 == args.epochs:
            report += f", held-out frame accuracy {frame_accuracy(model, heldout):.4f}"
            # A run that is stopped early still leaves recent weights behind.
            model.eval()
            export(model, args.out)
            model.train()
        print(report, flush=True)

    model.eval()
    export(model, args.out)
    print(f"exported to {args.out} after {(time.time() - began) / 60:.1f} minutes")


if __name__ == "__main__":
    sys.exit(main())
