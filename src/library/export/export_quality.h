#pragma once

#include <QString>

#include <array>
#include <optional>

namespace kiv {

// How lossless exports are written: standard is 16-bit at 48 kHz, studio 24-bit at the master's rate.
enum class ExportQuality { standard, studio };

inline constexpr std::array<ExportQuality, 2> allExportQualities{ExportQuality::standard, ExportQuality::studio};

QString rawValue(ExportQuality quality);
std::optional<ExportQuality> exportQualityFromRawValue(const QString& raw);

}  // namespace kiv
