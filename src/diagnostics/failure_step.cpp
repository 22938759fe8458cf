/*
 * Sorts an error by rethrowing it and catching it by type. A CaptureError is looked up by its step
 * name and keeps its status, a PlatformError is judged by its domain, and anything else, a null
 * pointer included, becomes "other" with status 0.
 */
#include "diagnostics/failure_step.h"

#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"

namespace kiv {
namespace {

QString categoryOfStep(const QString& step) {
    static const struct {
        const char* step;
        const char* category;
    } table[] = {
        {"AudioHardwareCreateProcessTap", "tap"},      {"app processes", "tap"},
        {"own process object", "tap"},                 {"AudioHardwareCreateAggregateDevice", "aggregate"},
        {"tap format", "format"},                      {"stereo pair", "format"},
        {"AudioDeviceCreateIOProcIDWithBlock", "ioproc"}, {"AudioDeviceStart", "start"},
    };
    // The names must match exactly, capitals too; a step renamed where it is thrown falls to
    // "other" until its row here is changed.
    for (const auto& row : table)
        if (step == QLatin1String(row.step)) return row.category;
    return "other";
}

}  // namespace

FailureStep failureStep(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CaptureError& capture) {
        return {categoryOfStep(capture.step()), capture.status()};
    } catch (const PlatformError& platform) {
        const bool file = platform.domain() == PlatformError::errnoDomain || platform.domain() == PlatformError::fileDomain;
        // Keeps the low 32 bits of the code, so 4294967295 becomes -1.
        return {file ? "file" : "other", static_cast<std::int32_t>(static_cast<std::uint32_t>(platform.code()))};
    } catch (...) {
    }
    return {"other", 0};
}

}  // namespace kiv
