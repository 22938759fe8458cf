#pragma once

#include "diagnostics/capture_error.h"
#include "library/export/export_cancelled.h"
#include "library/library_error.h"

#include <QFuture>
#include <QString>

#include <exception>

namespace kiv {

// The text the user sees for an error of an export or a file step.
inline QString describeExportError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CaptureError& e) {
        return e.description();
    } catch (const LibraryError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("An unknown error occurred.");
    }
}

// Whether the render was cancelled (which nobody is told about).
inline bool isExportCancellation(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The error a finished future holds, if any.
template <typename T>
std::exception_ptr failureOf(QFuture<T> future) {
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace kiv
