// A peaks file, read and cut into the buckets a waveform draws. The last 16 bytes of the input are the
// bucket's bounds as fractions of the clip; the rest is the file.
#include "fuzz_support.h"
#include "library/peaks_file.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv;
    if (size < 16) return 0;
    double bounds[2];
    std::memcpy(bounds, data + size - 16, sizeof bounds);
    const auto peaks = readPeaks(fuzz::scratchFile("clip.peaks", fuzz::bytesOf(data, size - 16)));
    if (!peaks) return 0;
    const PeakRange range = [&bounds](std::int64_t i) {
        return std::pair{bounds[0] + static_cast<double>(i) * 0.01, bounds[1] + static_cast<double>(i) * 0.01};
    };
    (void)peakBuckets(*peaks, 64, range);
    return 0;
}
