#pragma once

#include "analysis/note_activity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv::ChordAnalysis {

// Chord spans from the chord model's frame probabilities on a grid of two beats aligned with the bars,
// with their bass and voicing from the note activity or, without it, from the spectrum's low end.
// Times are seconds from the start of the analysed region.

// Chord tones of each quality of chordQualities, in semitones above the root.
const std::array<std::vector<int>, 7>& chordIntervals();

// A chord being built up segment by segment.
struct Span {
    int chordClass = 0;
    double start = 0;
    double end = 0;
    std::array<float, 12> bass{};  // spectrum energy of the two lowest octaves by pitch class
    std::int64_t frames = 0;
    bool operator==(const Span&) const = default;
};

struct Decoded {
    int chordClass = 0;
    std::optional<int> bass;  // pitch class, none in root position
    double start = 0;
    double end = 0;
    std::optional<std::vector<int>> voicing;  // MIDI notes, bass first
    bool operator==(const Decoded&) const = default;
};

struct DecodingInput {
    std::span<const float> P;  // frames × 84, frame-major log-probabilities
    std::span<const float> S;  // 84 × frames, note-major spectrum
    std::int64_t frames = 0;
    std::int64_t barPhase = 0;
    const NoteActivity::Activity* activity = nullptr;
    double tempo = 0;      // beats per minute, unrounded
    double firstBeat = 0;  // seconds
    double length = 0;     // seconds
};

// Segment boundaries every two beats on the bar grid, from 0 to length.
std::vector<double> halfBarGrid(std::int64_t barPhase, double length, double tempo, double firstBeat);

std::vector<Decoded> decodeChords(const DecodingInput& input);

Decoded finishSpan(const Span& span, const NoteActivity::Activity* activity);

}  // namespace kiv::ChordAnalysis
