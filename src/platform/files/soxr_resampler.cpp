/*
 * Wraps one libsoxr stream converter, which keeps filter state between calls, so the blocks of a
 * signal must be fed in order. Each call reports how much input it took and how much output it
 * wrote, and the caller advances its own pointers by that.
 */
#include "platform/files/soxr_resampler.h"

#include "diagnostics/platform_error.h"

#include <soxr.h>

namespace kiv {

namespace {

const QString domain = QStringLiteral("soxr");

}  // namespace

struct SoxrResampler::Handle {
    soxr_t soxr = nullptr;
    ~Handle() {
        if (soxr) soxr_delete(soxr);
    }
};

SoxrResampler::SoxrResampler(double inputRate, double outputRate, unsigned channels)
    : handle_(std::make_unique<Handle>()), inputRate_(inputRate), outputRate_(outputRate) {
    // The _S types mean split channels, one pointer per channel, on both sides.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    handle_->soxr = soxr_create(inputRate, outputRate, channels, &error, &io, &quality, nullptr);
    if (error || !handle_->soxr) throw PlatformError(domain, 0, QString::fromUtf8(error ? error : "soxr_create"));
}

SoxrResampler::~SoxrResampler() = default;

SoxrResampler::Step SoxrResampler::process(const float* const* input, std::size_t inputFrames, float* const* output,
                                           std::size_t outputCapacity) {
    Step step;
    // A null input tells soxr that the signal has ended, so its length is forced to 0.
    const soxr_error_t error = soxr_process(handle_->soxr, input, input ? inputFrames : 0, &step.inputUsed,
                                            const_cast<float**>(output), outputCapacity, &step.outputWritten);
    if (error) throw PlatformError(domain, 0, QString::fromUtf8(error));
    return step;
}

}  // namespace kiv
