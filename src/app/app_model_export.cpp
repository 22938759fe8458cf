/*
 * Gives a recording's rendered audio to whoever asks for it, from the export cache when it is
 * ready and from a background render otherwise. A longer render gets a wait, known by a token in
 * waiting_; a poll copies the render's progress into exportWait_ for the overlay. Starting another
 * wait replaces the token, and callbacks holding the old one then leave the wait alone. Renders
 * started for a request are also listed in exportsUnderWay_, which quitting watches until it is
 * empty or time runs out.
 */
#include "app/app_model.h"

#include "app/export_errors.h"
#include "library/export/export_cache.h"
#include "platform/core/log_category.h"

#include <QFuture>
#include <QPointer>

#include <chrono>
#include <cmath>

namespace kiv {
namespace {

using namespace std::chrono_literals;

// The kept region must be longer than this to show a wait; exactly 20 seconds shows none.
constexpr double shortRegionSeconds = 20;
constexpr auto overlayDelay = 300ms;
constexpr auto progressPoll = 50ms;
constexpr auto overlayFade = 550ms;
constexpr auto exportsPoll = 50ms;
constexpr auto exportsQuitLimit = 10s;
// What a cancelled render may still take to stop; then quitting goes on without it.
constexpr auto cancelGrace = 2s;

const QString exportFailedTitle = QStringLiteral("Couldn't export the clip");

// inF and outF are fractions of the duration: 0.25 and 0.75 of a 60 second clip keep 30 seconds.
double keptSeconds(const Recording& clip) { return (clip.outF - clip.inF) * clip.duration; }

}  // namespace

QString ExportWait::percentText() const {
    // Rounded down, so 0.996 reads 99% and 100% appears only once the fraction reaches 1.
    return QString::number(static_cast<long long>(std::floor(fraction * 100))) + u'%';
}

void AppModel::reportMissingAudio(const Recording& recording) {
    presentError(exportFailedTitle, QStringLiteral("The audio file of “%1” is missing, so it can’t be exported.")
                                        .arg(recording.title));
}

void AppModel::exportThen(const Recording& recording, bool handOut, ExportWait::Kind kind,
                          ExportCompletion completion) {
    // Checked before the cache, so a recording without its audio is reported even if a rendered
    // file is ready. The completion is then not called.
    if (!hasAudio(recording)) {
        reportMissingAudio(recording);
        return;
    }
    const ExportCache::Key key = ExportCache::Key::make(recording, exportFormat_);
    if (const auto file = exports().readyFile(key)) {
        // Runs before exportThen returns; false says that no overlay was on screen.
        completion(handOut ? exports().handOut(*file) : *file, false);
        return;
    }
    // A short region shows no wait, but its render still runs off the main thread.
    std::optional<QUuid> token;
    if (keptSeconds(recording) > shortRegionSeconds) token = beginExportWait(kind, recording, key);
    renderInBackground(recording, handOut, kind, token, std::move(completion));
}

void AppModel::renderInBackground(const Recording& recording, bool handOut, ExportWait::Kind kind,
                                  std::optional<QUuid> token, ExportCompletion completion) {
    const QUuid id = QUuid::createUuid();
    // Listed before the render starts and removed first thing in the continuation, on success and
    // failure alike, so checkExportsGone does not overlook a running render.
    addExportUnderWay(id);
    const ExportCache::Key key = ExportCache::Key::make(recording, exportFormat_);
    const QPointer<AppModel> self(this);
    const auto body = [self, kind, token, key, handOut, completion](const QString& file) {
        if (!self) return;
        const auto deliver = [&](bool waited) { completion(handOut ? self->exports().handOut(file) : file, waited); };
        if (!token) {
            deliver(false);
            return;
        }
        // A save is delivered even when a newer wait has taken over; endExportWait then returns
        // false for its old token.
        if (kind != ExportWait::Kind::saving) {
            // A copy, share or reveal is only wanted while its clip is shown with the same audio.
            if (!self->waiting_ || self->waiting_->token != *token) return;
            const Recording* selected = self->selectedRecordingPointer();
            if (!selected || !ExportCache::Key::sameAudio(ExportCache::Key::make(*selected, self->exportFormat_), key)) {
                // The render did succeed, so a visible overlay still ends at 100%, but the file is
                // not delivered.
                self->endExportWait(*token, true);
                return;
            }
        }
        deliver(self->endExportWait(*token, true));
    };
    exports().withFile(recording, exportFormat_, body).then(this, [this, id, token](QFuture<void> done) {
        removeExportUnderWay(id);
        const std::exception_ptr error = failureOf(done);
        if (!error) return;
        // Only failures end the wait here, as the body above ends it once a file has come. A
        // cancelled render ends its wait too, but shows no error.
        if (token) endExportWait(*token, false);
        if (!isExportCancellation(error)) presentError(exportFailedTitle, describeExportError(error));
    });
}

std::optional<QString> AppModel::exportFile(const Recording& recording, bool forDrag) {
    // A drag goes by the clip's id, and an empty path from that call means there is no file to
    // give.
    if (forDrag) {
        const auto file = exportFileForDrag(recording.id.toString(QUuid::WithoutBraces));
        return file.isEmpty() ? std::nullopt : std::optional(file);
    }
    if (!hasAudio(recording)) {
        reportMissingAudio(recording);
        return std::nullopt;
    }
    try {
        return exports().renderNow(recording, exportFormat_);
    } catch (...) {
        presentError(exportFailedTitle, describeExportError(std::current_exception()));
        return std::nullopt;
    }
}

QUuid AppModel::beginExportWait(ExportWait::Kind kind, const Recording& recording, const ExportCache::Key& key) {
    const QUuid token = QUuid::createUuid();
    setWaiting(Waiting{token, kind});
    waitingKey = key;
    cancelTask(waitTask);
    // Only a running overlay is taken down. A finished one is left to its own fade timer.
    if (exportWait_ && !exportWait_->finishedAt) setExportWait(std::nullopt);
    cancelTask(dragReadyTask);
    setDragReadyShown(false);
    ModelTask task;
    // Stored before it sleeps, so that endExportWait or a newer wait can cancel it during the
    // delay. A render that ends within 300 ms therefore shows no overlay.
    waitTask = task;
    task.sleepThen(*clock_, overlayDelay, this, [this, token, kind, key, title = recording.title, task] {
        watchExportWait(token, kind, key, title, task);
    });
    return token;
}

void AppModel::watchExportWait(const QUuid& token, ExportWait::Kind kind, const ExportCache::Key& key,
                               const QString& title, ModelTask task) {
    if (task.isCancelled() || !waiting_ || waiting_->token != token) return;
    // A drag's wait does not depend on the selection; the other kinds end once another clip, or
    // other audio, is selected.
    if (kind != ExportWait::Kind::drag) {
        const Recording* selected = selectedRecordingPointer();
        if (!selected || !ExportCache::Key::sameAudio(ExportCache::Key::make(*selected, exportFormat_), key)) {
            endExportWait(token, false);
            return;
        }
    }
    if (const auto progress = exports().progress(key)) {
        setExportWait(ExportWait{kind, token, title, *progress, std::nullopt});
    } else if (kind == ExportWait::Kind::drag) {
        // With no progress to read, a drag's wait is settled by whether the file exists. Other
        // kinds keep polling until the render's own callbacks end the wait.
        finishDragWait(token, exports().hasFile(key));
        return;
    }
    task.sleepThen(*clock_, progressPoll, this, [this, token, kind, key, title, task] {
        watchExportWait(token, kind, key, title, task);
    });
}

// Returns whether a running overlay was on screen, which the completion receives as its second
// argument. A token that is no longer current changes nothing.
bool AppModel::endExportWait(const QUuid& token, bool success) {
    if (!waiting_ || waiting_->token != token) return false;
    setWaiting(std::nullopt);
    waitingKey.reset();
    cancelTask(waitTask);
    // A finished overlay here belongs to an earlier wait, so it is neither restarted nor counted.
    if (!exportWait_ || exportWait_->finishedAt) return false;
    if (!success) {
        setExportWait(std::nullopt);
        return true;
    }
    ExportWait finished = *exportWait_;
    finished.fraction = 1.0;
    finished.finishedAt = clock_->wallNow();
    setExportWait(finished);
    // A newer overlay is left alone.
    after(overlayFade, [this, at = finished.finishedAt] {
        if (exportWait_ && exportWait_->finishedAt == at) setExportWait(std::nullopt);
    });
    return true;
}

void AppModel::waitForExports(std::function<void()> done) {
    // A second call replaces the first one's watch, and with it the first one's done.
    cancelTask(exportsWatch);
    checkExportsGone(std::move(done), clock_->now() + exportsQuitLimit, false);
}

void AppModel::checkExportsGone(std::function<void()> done, Clock::TimePoint deadline, bool cancelled) {
    if (exportsUnderWay_.empty()) {
        exportsWatch.reset();
        done();
        return;
    }
    // The first deadline cancels the renders and sets a second, so the wait lasts about 10 + 2
    // seconds at most before done is called anyway.
    if (clock_->now() >= deadline) {
        if (cancelled) {
            consoleLine(QStringLiteral("quitting with %1 export(s) that did not stop").arg(exportsUnderWay_.size()));
            exportsWatch.reset();
            done();
            return;
        }
        consoleLine(QStringLiteral("cancelling %1 export(s) still running at quit").arg(exportsUnderWay_.size()));
        exports().cancelAll();
        cancelled = true;
        deadline = clock_->now() + cancelGrace;
    }
    exportsWatch = after(exportsPoll, [this, done = std::move(done), deadline, cancelled]() mutable {
        checkExportsGone(std::move(done), deadline, cancelled);
    });
}

void AppModel::prepareExport(const Recording& recording) {
    // Comes before the audio check, so the cache is narrowed to this clip even when nothing can be
    // rendered.
    exports().keepOnly(recording.id);
    if (!hasAudio(recording)) return;
    // The result and any error are only of use to a later request, which finds the ready file.
    exports().awaitFile(recording, exportFormat_).then(this, [](QFuture<QString> done) { failureOf(done); });
}

void AppModel::prepareExport(const QString& clipID) {
    const int index = indexOf(QUuid::fromString(clipID));
    // An id that is not in the library gives a negative index and is ignored.
    if (index >= 0) prepareExport(recordings_[index]);
}

}  // namespace kiv
