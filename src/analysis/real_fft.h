#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace kiv {

// A forward real FFT of one size with its own aligned input and output. Plans are made once per size
// for the whole process under one lock (the planner is not thread-safe) and then shared: executing
// them on separate arrays is safe from any thread. The transform is the plain, unscaled DFT.
class RealFft final {
public:
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }
    std::span<float> input() { return {input_, size_}; }

    // Transforms input() into bins 0...size/2 (size/2 + 1 values, the last is the Nyquist bin).
    std::span<const std::complex<float>> execute();

private:
    std::size_t size_;
    void* plan_;
    float* input_;
    std::complex<float>* output_;
};

}  // namespace kiv
