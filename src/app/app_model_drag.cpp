/*
 * Supplies the file for dragging a clip out of the application. A finished export is handed out at
 * once; otherwise a render is started and an empty path returned, so the file has to be asked for
 * again later. A long region also begins a wait, and finishDragWait ends one and may show a notice
 * that the file is ready.
 */
#include "app/app_model.h"

#include "app/export_errors.h"
#include "app/usage_events.h"
#include "library/export/export_cache.h"

#include <QPointer>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr double shortRegionSeconds = 20;
constexpr auto dragReadyTime = 2500ms;

}  // namespace

QString AppModel::exportFileForDrag(const QString& clipID) {
    const int index = indexOf(QUuid::fromString(clipID));
    if (index < 0) return {};
    const Recording clip = recordings_[index];
    if (!hasAudio(clip)) {
        reportMissingAudio(clip);
        return {};
    }
    const ExportCache::Key key = ExportCache::Key::make(clip, exportFormat_);
    if (const auto file = exports().readyFile(key)) return exports().handOut(*file);
    // A repeated ask during the same drag keeps its wait; a short region renders without one.
    const bool sameDragWait = waiting_ && waiting_->kind == ExportWait::Kind::drag && waitingKey == key;
    // Half of a 60 s clip is 30 s and begins a wait, while a quarter of it is 15 s and does not.
    if ((clip.outF - clip.inF) * clip.duration > shortRegionSeconds && !sameDragWait)
        beginExportWait(ExportWait::Kind::drag, clip, key);
    if (auto render = exports().renderTask(clip, exportFormat_)) {
        // The continuation takes the future itself, because one that took the QString would be
        // skipped when the render throws. A cancelled export is not reported as an error.
        render->then(this, [self = QPointer<AppModel>(this)](QFuture<QString> done) {
            const std::exception_ptr error = failureOf(done);
            if (self && error && !isExportCancellation(error))
                self->presentError(QStringLiteral("Couldn't export the clip"), describeExportError(error));
        });
    }
    return {};
}

void AppModel::finishDragWait(const QUuid& token, bool ready) {
    endExportWait(token, ready);
    // With the button still held, the row's next movement gets the file and the drag begins.
    if (!ready || primaryButtonDown_()) return;
    setDragReadyShown(true);
    dismissLater(dragReadyTask, dragReadyTime, [this] { setDragReadyShown(false); });
}

void AppModel::dragStarted(const QString& fileName) {
    Q_EMIT announcement(QStringLiteral("Drop it into your DAW, Finder or any app"));
    if (UsageCounts* counts = UsageCounts::shared()) counts->recordClipDragged(rawValue(exportFormatOfFile(fileName)));
}

}  // namespace kiv
