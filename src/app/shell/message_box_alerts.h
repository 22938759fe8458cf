#pragma once

#include "app/alert_presenter.h"

namespace kiv {

// Alerts in a plain modal message box, until the application's own alert panel takes their place.
class MessageBoxAlerts final : public AlertPresenter {
public:
    int runModal(const AlertContent& content) override;
};

}  // namespace kiv
