#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kiv::SemitoneSpectrum {

constexpr double sampleRate = 22050;  // the note-to-bin mapping assumes it
constexpr std::int64_t hop = 512;
constexpr int firstNote = 24;  // C1
constexpr int endNote = 108;   // exclusive: B7 is the last
constexpr int noteCount = endNote - firstNote;

// One FFT size per band of notes: long windows for the low notes, short ones for the high.
struct Band {
    std::size_t size = 0;
    int firstNote = 0;
};
inline constexpr std::array<Band, 3> spectrumBands = {{{16384, 24}, {8192, 48}, {4096, 72}}};

// FFT bins lo...hi-1 of one note: those within ±35 cents of it.
struct BinRange {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    bool operator==(const BinRange&) const = default;
};

// Note-major: the value of note m at frame k is values[(m - 24) × frames + k].
struct Spectrum {
    std::vector<float> values;
    std::int64_t frames = 0;
};

std::vector<BinRange> binRanges(std::size_t fftSize, int firstNote, int endNote);

// The magnitude of each of the 84 notes at every 512-sample step of mono 22050 Hz audio.
Spectrum compute(std::span<const float> samples);

}  // namespace kiv::SemitoneSpectrum
