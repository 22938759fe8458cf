/*
 * Answers the quit sequence by forwarding each question and step to the model. Once the model is
 * gone, the questions answer false and both waits call `done` at once, so quitting cannot hang on
 * a missing model.
 */
#include "app/model_quit.h"

#include "app/app_model.h"
#include "library/library_folders.h"

#include <chrono>

namespace kiv {

ModelQuit::ModelQuit(AppModel& model, Clock& clock, QObject* parent) : QObject(parent), model_(&model), clock_(clock) {}

bool ModelQuit::isRecording() const { return model_ && model_->take().isRecording(); }

bool ModelQuit::hasExportsUnderWay() const { return model_ && model_->clipExport().exportsUnderWay() > 0; }

void ModelQuit::finishTakeBeforeQuit(std::function<void()> done) {
    if (!model_) {
        done();
        return;
    }
    model_->take().finishBeforeQuit(std::move(done));
}

// The model bounds the wait itself and cancels what is still running after it.
void ModelQuit::waitForExports(std::function<void()> done) {
    if (model_) model_->clipExport().waitForExports(std::move(done));
    else done();
}

void ModelQuit::prepareToTerminate() {
    if (!model_) return;
    // The rename and the full takes are settled before the save, so that the library is written
    // after their changes.
    model_->commitRename();
    model_->toasts()->dismissUndoToast();
    model_->finalizeFullTakes();
    model_->saveLibraryNow();
    if (model_->store()) moveDeletedFolderToTrash();
}

}  // namespace kiv
