#pragma once

#include <cstddef>
#include <memory>

namespace kiv {

// Sample-rate conversion of non-interleaved 32-bit float audio through libsoxr at its highest quality.
// Feed input with process(); after the last input, call process() with null input until it writes
// nothing more, which drains the filter's tail.
class SoxrResampler final {
public:
    struct Step {
        std::size_t inputUsed = 0;
        std::size_t outputWritten = 0;
    };

    // Throws PlatformError (domain "soxr") when the converter cannot be made.
    SoxrResampler(double inputRate, double outputRate, unsigned channels);
    ~SoxrResampler();
    SoxrResampler(const SoxrResampler&) = delete;
    SoxrResampler& operator=(const SoxrResampler&) = delete;

    // `input` and `output` hold one pointer per channel. Input that does not fit the output is left
    // unused (see Step::inputUsed). Throws PlatformError on a conversion error.
    Step process(const float* const* input, std::size_t inputFrames, float* const* output, std::size_t outputCapacity);

    double inputRate() const { return inputRate_; }
    double outputRate() const { return outputRate_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    double inputRate_;
    double outputRate_;
};

}  // namespace kiv
