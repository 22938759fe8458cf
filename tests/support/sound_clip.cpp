/*
 * Renders a clip's samples into memory as interleaved stereo and writes them to its master path
 * through the same TakeFileWriter that makes take files.
 */
#include "support/sound_clip.h"

#include "platform/files/take_file_writer.h"
#include "support/model_fixture.h"

#include <cmath>
#include <vector>

namespace kiv::test {

void writeSoundMaster(const Recording& clip, double seconds, double rate,
                      const std::function<float(std::int64_t)>& sample) {
    // Rounded, so a product landing just under a whole number does not lose a frame.
    const auto frames = static_cast<std::int64_t>(std::llround(seconds * rate));
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    for (std::int64_t i = 0; i < frames; ++i) {
        const float value = sample ? sample(i)
                                   : 0.1f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(i) / rate));
        samples[static_cast<std::size_t>(2 * i)] = samples[static_cast<std::size_t>(2 * i + 1)] = value;
    }
    auto writer = TakeFileWriter::create(masterPath(clip), rate);
    // A short write fails the test without leaving the function, so the writer is still closed.
    EXPECT_EQ(writer->write(samples.data(), frames).frames, frames);
    writer->close();
}

}  // namespace kiv::test
