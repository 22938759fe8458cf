#pragma once

#include "app/alert_content.h"

namespace kiv {

// Shows an alert card modally over the main window. The model asks every question and reports every
// failure through this, so that tests can answer for the user.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // Returns when the user has answered: alertPrimaryResponse or alertSecondaryResponse.
    virtual int runModal(const AlertContent& content) = 0;
};

}  // namespace kiv
