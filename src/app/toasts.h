#pragma once

#include "app/app_model_types.h"
#include "app/model_task.h"
#include "platform/core/clock.h"

#include <QObject>
#include <QVariant>

#include <optional>
#include <vector>

namespace kiv {

// The toast cards (AppModel.toasts): the undo toast that offers Ctrl+Z after an edit, and the notes
// about dropped files. Each goes by itself after 5 s, or 2.5 s after the pointer leaves it; an undo
// toast replaces a note. Timers run on the model's clock.
class Toasts final : public QObject {
    Q_OBJECT
    // {id, title, detail}, or null.
    Q_PROPERTY(QVariant undoToast READ undoToastForViews NOTIFY undoToastChanged)
    // {kind: "filesFailed", names} or {kind: "firstFifty", of}, or null.
    Q_PROPERTY(QVariant note READ noteForViews NOTIFY noteChanged)

public:
    Toasts(Clock& clock, QObject* parent);

    const std::optional<UndoToast>& undoToast() const { return undoToast_; }
    void setUndoToast(std::optional<UndoToast> toast);
    const std::optional<ToastNote>& note() const { return note_; }
    void setNote(std::optional<ToastNote> note);

    void showUndoToast(const QString& title, const QString& detail);
    // Takes the undo toast away, with its timer.
    void dismissUndoToast();
    Q_INVOKABLE void undoToastHover(bool inside);

    void showNote(const ToastNote& note);
    // Shows the notes one after another, each once the note before it has gone.
    void showInTurn(const std::vector<ToastNote>& notes);
    Q_INVOKABLE void noteHover(bool inside);
    Q_INVOKABLE void closeNote();

    QVariant undoToastForViews() const;
    QVariant noteForViews() const;

Q_SIGNALS:
    void undoToastChanged();
    void noteChanged();

private:
    void dismissLater(std::optional<ModelTask>& task, Clock::Duration delay, std::function<void()> dismiss);
    void showNextPendingNote();

    Clock& clock_;
    std::optional<UndoToast> undoToast_;
    std::optional<ToastNote> note_;
    std::optional<ModelTask> undoToastTask_;
    std::optional<ModelTask> noteTask_;
    std::vector<ToastNote> pendingNotes_;
};

}  // namespace kiv
