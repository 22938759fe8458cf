#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kiv::test {

// Writes a file through libsndfile; `sample(frame, channel)` gives each sample.
void writeAudio(const QString& path, int format, int rate, int channels, long frames,
                const std::function<float(long frame, int channel)>& sample);

// All frames of a file, interleaved, read through libsndfile.
struct ReadBack {
    int rate = 0;
    int channels = 0;
    int format = 0;
    std::vector<float> samples;
    long frames() const { return channels ? static_cast<long>(samples.size()) / channels : 0; }
};
ReadBack readAudio(const QString& path);

// Runs a tool (sox, ffmpeg) and fails the test when it does not exit with 0.
void runTool(const QString& program, const QStringList& arguments);

}  // namespace kiv::test
