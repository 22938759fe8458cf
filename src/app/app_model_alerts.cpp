/*
 * Writes an error to the console log, then shows it in a modal alert with an OK button.
 */
#include "app/app_model.h"

#include "app/alert_presenter.h"
#include "platform/core/log_category.h"

namespace kiv {

void AppModel::presentError(const QString& title, const QString& description) {
    consoleLine(QStringLiteral("%1: %2").arg(title, description));
    alerts_->runModal({title, description, QStringLiteral("OK"), std::nullopt});
}

}  // namespace kiv
