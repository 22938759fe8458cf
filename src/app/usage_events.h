#pragma once

#include "diagnostics/usage/usage_counts.h"
#include "library/export/export_format.h"

#include <QFileInfo>
#include <QString>

namespace kiv {

// Records a usage event when the program's usage counts exist (they do not in most tests).
inline void recordUsage(const QString& name, const UsageFields& fields = {}) {
    if (UsageCounts* counts = UsageCounts::shared()) counts->record(name, fields);
}

// The export format a file's extension names, wav when it names none.
inline ExportFormat exportFormatOfFile(const QString& path) {
    return exportFormatFromRawValue(QFileInfo(path).suffix().toLower()).value_or(ExportFormat::wav);
}

// "clip_exported" for a file that left the application; how: "save", "copy", "share" or "finder".
inline void recordClipExported(const QString& path, const QString& how) {
    recordUsage(QStringLiteral("clip_exported"),
                {{QStringLiteral("format"), rawValue(exportFormatOfFile(path))}, {QStringLiteral("how"), how}});
}

}  // namespace kiv
