/*
 * Stores an error's text in both forms its accessors return.
 */
#include "ml/model_error.h"

namespace kiv::ml {

// The conversion reads message_, already initialised, because the parameter has been moved from.
ModelError::ModelError(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}

}  // namespace kiv::ml
