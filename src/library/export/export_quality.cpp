/*
 * Converts export qualities to their stored text and back; the reverse lookup compares against the
 * forward one, so the two cannot drift apart.
 */
#include "library/export/export_quality.h"

namespace kiv {

QString rawValue(ExportQuality quality) {
    return quality == ExportQuality::studio ? QStringLiteral("studio") : QStringLiteral("standard");
}

std::optional<ExportQuality> exportQualityFromRawValue(const QString& raw) {
    for (const ExportQuality quality : allExportQualities) {
        if (rawValue(quality) == raw) return quality;
    }
    return std::nullopt;
}

}  // namespace kiv
