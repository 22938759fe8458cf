/*
 * Runs FFTW's single-precision real transform. Construction fetches a plan from a process-wide
 * cache and allocates buffers of the object's own; each run then applies the shared plan to those
 * buffers.
 */
#include "analysis/real_fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <algorithm>
#include <new>

namespace kiv {

namespace {

// Plans live for the whole process and are shared by every RealFft of their size.
struct PlanCache {
    std::mutex lock;
    std::map<std::size_t, fftwf_plan> plans;
    ~PlanCache() {
        for (const auto& entry : plans) fftwf_destroy_plan(entry.second);
    }
};

fftwf_plan sharedPlan(std::size_t size) {
    static PlanCache cache;
    const std::lock_guard guard(cache.lock);
    auto& plans = cache.plans;
    auto found = plans.find(size);
    if (found != plans.end()) return found->second;
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    // The temporary arrays only show the planner the size's layout and alignment. The plan may run
    // on other arrays as long as they come from fftwf_alloc too, which gives them the same
    // alignment.
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(size), in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
    if (!plan) throw std::bad_alloc();
    plans.emplace(size, plan);
    return plan;
}

}  // namespace

RealFft::RealFft(std::size_t size)
    : size_(size),
      plan_(sharedPlan(size)),
      input_(fftwf_alloc_real(size)),
      output_(reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(size / 2 + 1))) {
    // The destructor does not run when the constructor throws, so both buffers are freed here;
    // freeing a null one does nothing.
    if (!input_ || !output_) {
        fftwf_free(input_);
        fftwf_free(output_);
        throw std::bad_alloc();
    }
    std::fill_n(input_, size_, 0.0f);
}

RealFft::~RealFft() {
    fftwf_free(input_);
    fftwf_free(output_);
}

std::span<const std::complex<float>> RealFft::execute() {
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), input_, reinterpret_cast<fftwf_complex*>(output_));
    // The view points into this object's buffer, so the next run overwrites it.
    return {output_, size_ / 2 + 1};
}

}  // namespace kiv
