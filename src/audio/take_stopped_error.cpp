/*
 * Builds the sentence once, at construction, so that what() can hand out a stored string that
 * lives as long as the error.
 */
#include "audio/take_stopped_error.h"

namespace kiv {

TakeStoppedError::TakeStoppedError(QString reason) : reason_(std::move(reason)), what_(description().toStdString()) {}

QString TakeStoppedError::description() const {
    return reason_ + QStringLiteral(". What KIV recorded until then is kept as a clip.");
}

}  // namespace kiv
