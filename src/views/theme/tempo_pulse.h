#pragma once

#include <cstdint>
#include <optional>

namespace kiv {

// The small circle beside the live tempo: it breathes while the tempo is sought, beats at the tempo
// for 5 s once found (each beat starting large and bright), then fades out over 0.4 s.
namespace TempoPulse {

struct Look {
    double scale = 1;
    double opacity = 0;
    bool operator==(const Look&) const = default;
};

// How the circle looks `elapsed` seconds into the take.
Look at(double elapsed, std::optional<std::int64_t> bpm, std::optional<double> tempoFoundAt, bool reduceMotion);
// Whether it still moves: not while the take is paused, not once it has faded out, and under reduced
// motion not while it waits for a tempo.
bool moves(double elapsed, bool takePaused, std::optional<double> tempoFoundAt, bool reduceMotion);

}  // namespace TempoPulse

}  // namespace kiv
