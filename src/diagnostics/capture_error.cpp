/*
 * Composes the text from step, status and detail once, when the error is made, so what() only
 * returns a stored string.
 */
#include "diagnostics/capture_error.h"

namespace kiv {

CaptureError::CaptureError(QString step, std::optional<std::int32_t> status, std::optional<QString> detail)
    : step_(std::move(step)), status_(status), detail_(std::move(detail)), what_(description().toStdString()) {}

QString fourCharacterCode(std::int32_t status) {
    const auto value = static_cast<std::uint32_t>(status);
    QString letters;
    // Goes from the highest byte down: 0x666D743F gives 'fmt?'. One unprintable byte drops the
    // letters, so -50 shows as a number alone.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((value >> shift) & 0xFF);
        if (byte < 32 || byte > 126) return {};
        letters += QChar(byte);
    }
    return " '" + letters + "'";
}

QString CaptureError::description() const {
    QString text = step_ + " failed";
    if (status_) text += " (OSStatus " + QString::number(*status_) + fourCharacterCode(*status_) + ")";
    if (detail_) text += ": " + *detail_;
    return text;
}

}  // namespace kiv
