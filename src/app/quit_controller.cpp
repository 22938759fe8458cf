/*
 * Takes the application through its quit stages: finish the take, wait for exports, do the last
 * writes, end the event loop. Stages without work are skipped, and the stage guards against
 * repeated requests and late callbacks.
 */
#include "app/quit_controller.h"

#include "app/quit_model.h"

#include <QCoreApplication>
#include <QPointer>

namespace kiv {

QuitController::QuitController(Hooks hooks, Clock& clock, QObject* parent)
    : QObject(parent), hooks_(std::move(hooks)), clock_(clock) {
    if (!hooks_.quit) hooks_.quit = [] { QCoreApplication::quit(); };
}

void QuitController::requestQuit() {
    if (stage_ != Stage::idle) return;
    QuitModel* model = hooks_.model ? hooks_.model() : nullptr;
    if (!model || (!model->isRecording() && !model->hasExportsUnderWay())) {
        terminate();
        return;
    }
    if (!model->isRecording()) {
        waitForExports();
        return;
    }
    setStage(Stage::waitingForTake);
    QPointer<QuitController> self(this);
    // The callback may come after the controller is gone or has moved on, so it checks both before
    // continuing.
    model->finishTakeBeforeQuit([self] {
        if (self && self->stage_ == Stage::waitingForTake) self->waitForExports();
    });
}

void QuitController::waitForExports() {
    setStage(Stage::waitingForExports);
    QuitModel* model = hooks_.model ? hooks_.model() : nullptr;
    if (!model || !model->hasExportsUnderWay()) {
        terminate();
        return;
    }
    // The timer is set before the wait begins: if the model answers at once, terminate already
    // finds it to cancel.
    exportTimer_ = clock_.schedule(exportWaitLimit, this, [this] {
        exportTimer_.reset();
        qWarning("[kiv] quitting with an export still under way after %lld s",
                 static_cast<long long>(exportWaitLimit.count()));
        terminate();
    });
    QPointer<QuitController> self(this);
    model->waitForExports([self] {
        if (self && self->stage_ == Stage::waitingForExports) self->terminate();
    });
}

void QuitController::setStage(Stage stage) {
    const bool wasQuitting = quitting();
    stage_ = stage;
    // Only leaving idle changes quitting, so views are notified once, not at each stage.
    if (quitting() != wasQuitting) Q_EMIT quittingChanged();
}

void QuitController::terminate() {
    // The timer and the export callback can both lead here; the last writes must run once.
    if (stage_ == Stage::terminating) return;
    setStage(Stage::terminating);
    if (exportTimer_) clock_.cancel(*exportTimer_);
    exportTimer_.reset();
    if (QuitModel* model = hooks_.model ? hooks_.model() : nullptr) model->prepareToTerminate();
    if (hooks_.endSession) hooks_.endSession();
    hooks_.quit();
}

}  // namespace kiv
