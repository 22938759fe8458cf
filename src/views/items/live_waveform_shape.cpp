/*
 * Turns the strip's inputs into a list of rectangles, keeping no state between calls, so a caller
 * can compare one result with the next. One pass over the slots places the bars, with
 * LiveTakeWaveShape supplying their heights; the baseline and the pen are appended after them and
 * so lie on top.
 */
#include "views/items/live_waveform_shape.h"

#include "views/items/live_take_wave_shape.h"

namespace kiv::LiveWaveformShape {

namespace {

double levelAt(std::span<const double> levels, int k) {
    return k >= 0 && static_cast<std::size_t>(k) < levels.size() ? levels[static_cast<std::size_t>(k)] : 0.0;
}

QRectF bar(double x, double height, double stripHeight) { return {x, (stripHeight - height) / 2, 1, height}; }

}  // namespace

std::vector<LiveWaveformMark> marks(WaveGeometry geometry, int barsDone, double glide, bool recording, bool baseline,
                                    std::span<const double> levels) {
    using Paint = LiveWaveformMark::Paint;
    const int n = static_cast<int>(geometry.count);
    const double h = geometry.height;
    const double penX = 5.0 * (n - 1);
    std::vector<LiveWaveformMark> out;
    out.reserve(static_cast<std::size_t>(n) + 3);
    for (int i = 0; i <= n; ++i) {
        const double x = 5.0 * i - 5.0 * glide;
        if (x < 0 || x >= penX) continue;
        // With count 4, barsDone 2 and glide 0.5, i = 1 gives x 2.5 and k −1, a quiet mark, while
        // i = 2 and 3 put values 0 and 1 at 7.5 and 12.5.
        const int k = barsDone + i - n;
        if (k >= barsDone) continue;
        if (k < 0) {
            out.push_back({QRectF(x, (h - 2) / 2, 1, 2), Paint::quiet});
            continue;
        }
        const double height = LiveTakeWaveShape::barHeight(levelAt(levels, k), h);
        out.push_back({bar(x, height, h), x < 5 ? Paint::quiet : Paint::ink});
    }
    if (baseline) out.push_back({QRectF(0, h - 1, geometry.width(), 1), Paint::lineSoft});
    if (recording) {
        const double height = barsDone > 0 ? LiveTakeWaveShape::barHeight(levelAt(levels, barsDone - 1), h) : 2;
        out.push_back({bar(penX, height, h), Paint::red});
    }
    return out;
}

}  // namespace kiv::LiveWaveformShape
