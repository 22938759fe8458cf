#pragma once

#include <QString>

#include <cstddef>
#include <vector>

namespace kiv::test {

// The level of one frequency in a signal, in dBFS of a sine's peak (−200 for silence).
double toneLevel(const std::vector<float>& samples, double frequency, double rate);

// The loudest level of a frequency over quarter-second windows of one channel of interleaved
// stereo. A microphone's stretch starts late by its latency, and a busy test server may hand
// its tone over late or in bursts.
double loudestWindow(const std::vector<float>& interleaved, int channel, double frequency, double rate);

// One channel of a take file from a frame on.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channel, std::size_t fromFrame = 0);

// A whole take file as interleaved stereo, and its rate.
std::vector<float> readTake(const QString& path, double* rate = nullptr);

}  // namespace kiv::test
