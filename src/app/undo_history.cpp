/*
 * Keeps two stacks of changes with the newest at the back. New edits enter through push, while
 * undo and redo share one routine that takes a change off one stack, has the model apply it and
 * puts it on the other.
 */
#include "app/undo_history.h"

#include "app/app_model.h"
#include "app/observed_value.h"

namespace kiv {
namespace {

constexpr std::size_t undoDepth = 50;

}  // namespace

UndoHistory::UndoHistory(AppModel& model) : QObject(&model), model_(model) {}

void UndoHistory::setUndoStack(std::vector<Change> stack) {
    if (storeChanged(undoStack_, std::move(stack))) Q_EMIT undoStackChanged();
}

void UndoHistory::setRedoStack(std::vector<Change> stack) {
    if (storeChanged(redoStack_, std::move(stack))) Q_EMIT redoStackChanged();
}

void UndoHistory::push(const Change& change) {
    undoStack_.push_back(change);
    // The 51st change pushes out the oldest, at the front.
    if (undoStack_.size() > undoDepth) undoStack_.erase(undoStack_.begin());
    Q_EMIT undoStackChanged();
    setRedoStack({});
}

std::optional<QString> UndoHistory::undoActionName() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().actionName();
}

std::optional<QString> UndoHistory::redoActionName() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back().actionName();
}

void UndoHistory::undo() { moveNewestChange(UndoDirection::undo); }

void UndoHistory::redo() { moveNewestChange(UndoDirection::redo); }

// Not a new edit: the stack it lands on is neither trimmed nor does the other one empty.
void UndoHistory::moveNewestChange(UndoDirection direction) {
    const bool undoing = direction == UndoDirection::undo;
    std::vector<Change>& from = undoing ? undoStack_ : redoStack_;
    std::vector<Change>& to = undoing ? redoStack_ : undoStack_;
    // During a take, or with nothing to move, both stacks stay as they are and no signal goes out.
    if (model_.take().isRecording() || from.empty()) return;
    // Copied because pop_back destroys the element. The signals wait until the change is on its
    // new stack, so their receivers see both stacks complete.
    const Change change = from.back();
    from.pop_back();
    model_.applyChange(change, direction);
    to.push_back(change);
    Q_EMIT undoStackChanged();
    Q_EMIT redoStackChanged();
}

}  // namespace kiv
