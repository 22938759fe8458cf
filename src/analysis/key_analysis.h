#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kiv::ChordAnalysis {

// Key finding from the chord model's output weighed by loudness, plus the chroma of the upper five
// octaves of the semitone spectrum, each correlated with a profile of every major and minor key.
// P: frame-major chord log-probabilities (F × 84); S: note-major semitone spectrum (84 × F).

struct Key {
    int tonic = 0;  // pitch class, 0 = C
    bool minor = false;
    bool operator==(const Key&) const = default;
};

struct KeyScore {
    Key key;
    float score = 0;
    bool operator==(const KeyScore&) const = default;
};

// All 24 keys, highest score first; equal scores keep C major ... B major, C minor ... B minor.
using KeyScores = std::vector<KeyScore>;

struct KeyChoice {
    Key key;
    std::optional<Key> alternative;
    bool operator==(const KeyChoice&) const = default;
};

float pearson(std::span<const float> x, std::span<const float> y);

// Whether the region sounds like tonal music: enough loud frames on which the model is confident.
bool isTonal(std::span<const float> P, std::span<const float> S, std::int64_t frames);

// None when the spectrum is silent.
std::optional<KeyScores> keyScores(std::span<const float> P, std::span<const float> S, std::int64_t frames);

// scores holds at least two entries.
KeyChoice chooseKey(const KeyScores& scores, const std::optional<Key>& match);

// The key a file's label names, when it scores close enough to the best; eitherMode lets the label's
// tonic take whichever mode scores better.
std::optional<Key> matchLabel(const KeyScores& scores, const QString& label, bool eitherMode);

// A key from the note model's activity (frames × 88, key k = MIDI note 21 + k), for music the chord
// model is not sure of.
std::optional<Key> keyFromNotes(std::span<const float> activity, std::int64_t frames);

QString keyNameOf(const Key& key);

}  // namespace kiv::ChordAnalysis
