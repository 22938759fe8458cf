/*
 * Holds at most one undo toast and one note, each with its own dismissal timer. Further notes wait
 * in a queue, and the handler on noteChanged brings up the next one whenever the note becomes
 * empty. Timers are set through dismissLater, which first cancels the one before.
 */
#include "app/toasts.h"

#include "app/observed_value.h"

#include <QVariantMap>

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto toastTime = 5s;
constexpr auto toastAfterHover = 2500ms;

}  // namespace

Toasts::Toasts(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    // The timer, closeNote and an undo toast all clear the note through setNote, so this one
    // handler moves the queue on.
    connect(this, &Toasts::noteChanged, this, [this] {
        if (!note_) showNextPendingNote();
    });
}

void Toasts::setUndoToast(std::optional<UndoToast> toast) {
    if (storeChanged(undoToast_, std::move(toast))) Q_EMIT undoToastChanged();
}

void Toasts::setNote(std::optional<ToastNote> note) {
    if (storeChanged(note_, std::move(note))) Q_EMIT noteChanged();
}

void Toasts::showUndoToast(const QString& title, const QString& detail) {
    // Cancelled before the note is cleared: clearing may at once show the next pending note, whose
    // timer a later cancel would stop.
    cancelTask(noteTask_);
    setNote(std::nullopt);
    setUndoToast(UndoToast{QUuid::createUuid(), title, detail});
    dismissLater(undoToastTask_, toastTime, [this] { setUndoToast(std::nullopt); });
}

void Toasts::dismissUndoToast() {
    cancelTask(undoToastTask_);
    setUndoToast(std::nullopt);
}

// Leaving starts a new wait, whatever was left of the old one: a pointer that enters at 4 s and
// leaves at 10 s lets the toast go at 12.5 s.
void Toasts::undoToastHover(bool inside) {
    if (!undoToast_) return;
    if (inside) cancelTask(undoToastTask_);
    else dismissLater(undoToastTask_, toastAfterHover, [this] { setUndoToast(std::nullopt); });
}

void Toasts::showNote(const ToastNote& note) {
    setNote(note);
    dismissLater(noteTask_, toastTime, [this] { setNote(std::nullopt); });
}

void Toasts::showInTurn(const std::vector<ToastNote>& notes) {
    pendingNotes_.insert(pendingNotes_.end(), notes.begin(), notes.end());
    if (!note_) showNextPendingNote();
}

void Toasts::showNextPendingNote() {
    if (pendingNotes_.empty()) return;
    // A copy, because the erase destroys the front element.
    const ToastNote next = pendingNotes_.front();
    pendingNotes_.erase(pendingNotes_.begin());
    showNote(next);
}

void Toasts::noteHover(bool inside) {
    if (!note_) return;
    if (inside) cancelTask(noteTask_);
    else dismissLater(noteTask_, toastAfterHover, [this] { setNote(std::nullopt); });
}

void Toasts::closeNote() {
    cancelTask(noteTask_);
    setNote(std::nullopt);
}

// A task cancelled before it fires leaves the toast alone: a newer one owns it and has its own timer.
void Toasts::dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss) {
    cancelTask(task);
    ModelTask next;
    next.sleepThen(clock_, delay, this, [&task, dismiss = std::move(dismiss)] {
        // Emptied before dismiss runs: dismissing a note may show the next one, which puts its own
        // timer in this same slot, and a later reset would drop it.
        task.reset();
        dismiss();
    });
    task = next;
}

QVariant Toasts::undoToastForViews() const {
    if (!undoToast_) return {};
    return QVariantMap{{QStringLiteral("id"), undoToast_->id.toString(QUuid::WithoutBraces).toUpper()},
                       {QStringLiteral("title"), undoToast_->title},
                       {QStringLiteral("detail"), undoToast_->detail}};
}

QVariant Toasts::noteForViews() const {
    if (!note_) return {};
    if (const auto* failed = std::get_if<ToastNote::FilesFailed>(&note_->value))
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("filesFailed")},
                           {QStringLiteral("names"), failed->names}};
    // Anything but FilesFailed is read as FirstFifty; std::get throws if the note holds another
    // type.
    return QVariantMap{{QStringLiteral("kind"), QStringLiteral("firstFifty")},
                       {QStringLiteral("of"), std::get<ToastNote::FirstFifty>(note_->value).of}};
}

}  // namespace kiv
