#pragma once

#include "library/export/export_quality.h"

#include <QString>

#include <array>
#include <optional>

namespace kiv {

// The file formats a clip can be exported in. The raw value is also the identity, the stored user
// default and the file extension.
enum class ExportFormat { wav, mp3, aiff, m4a };

inline constexpr std::array<ExportFormat, 4> allExportFormats{
    ExportFormat::wav, ExportFormat::mp3, ExportFormat::aiff, ExportFormat::m4a};

QString rawValue(ExportFormat format);
// An unknown raw value makes no format.
std::optional<ExportFormat> exportFormatFromRawValue(const QString& raw);

bool isLossless(ExportFormat format);
// The quality only changes lossless files; the lossy formats always render as standard.
ExportQuality effectiveQuality(ExportFormat format, ExportQuality quality);

}  // namespace kiv
