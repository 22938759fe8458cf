/*
 * Maps export formats to their stored text and back, and decides which of them honour the quality
 * setting.
 */
#include "library/export/export_format.h"

namespace kiv {

QString rawValue(ExportFormat format) {
    switch (format) {
    case ExportFormat::wav: return QStringLiteral("wav");
    case ExportFormat::mp3: return QStringLiteral("mp3");
    case ExportFormat::aiff: return QStringLiteral("aiff");
    case ExportFormat::m4a: return QStringLiteral("m4a");
    }
    return {};
}

std::optional<ExportFormat> exportFormatFromRawValue(const QString& raw) {
    // Searching through rawValue keeps both directions in agreement; the match is exact, so "WAV"
    // gives none.
    for (const ExportFormat format : allExportFormats) {
        if (rawValue(format) == raw) return format;
    }
    return std::nullopt;
}

bool isLossless(ExportFormat format) {
    return format == ExportFormat::wav || format == ExportFormat::aiff;
}

ExportQuality effectiveQuality(ExportFormat format, ExportQuality quality) {
    // Studio stays studio for wav and aiff, but becomes standard for mp3 and m4a.
    return isLossless(format) ? quality : ExportQuality::standard;
}

}  // namespace kiv
