/*
 * Adapts the application model to the interface that the quit sequence works with, so that
 * sequence needs no knowledge of AppModel.
 */
#pragma once

#include "app/quit_model.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QPointer>

namespace kiv {

class AppModel;

// Quitting as the application model does it.
class ModelQuit final : public QObject, public QuitModel {
public:
    explicit ModelQuit(AppModel& model, Clock& clock = Clock::system(), QObject* parent = nullptr);

    bool isRecording() const override;
    bool hasExportsUnderWay() const override;
    void finishTakeBeforeQuit(std::function<void()> done) override;
    void waitForExports(std::function<void()> done) override;
    void prepareToTerminate() override;

private:
    // Becomes null when the model is destroyed, which is why the methods test it before use.
    QPointer<AppModel> model_;
    Clock& clock_;
};

}  // namespace kiv
