#pragma once

#include "app/app_model_types.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace kiv {

class AppModel;

// The undo and redo records of the library's edits, newest last, and the Undo and Redo commands
// (AppModel.history). A new edit trims the undo records to the newest 50 and empties the redo ones;
// undoing or redoing moves the newest record from one to the other and has the model apply it.
class UndoHistory final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString undoActionName READ undoActionNameText NOTIFY undoStackChanged)
    Q_PROPERTY(QString redoActionName READ redoActionNameText NOTIFY redoStackChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY undoStackChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY redoStackChanged)

public:
    explicit UndoHistory(AppModel& model);

    const std::vector<Change>& undoStack() const { return undoStack_; }
    void setUndoStack(std::vector<Change> stack);
    const std::vector<Change>& redoStack() const { return redoStack_; }
    void setRedoStack(std::vector<Change> stack);
    // Records a new edit.
    void push(const Change& change);

    // The names in the Undo and Redo menu items; none when there is nothing to undo or redo.
    std::optional<QString> undoActionName() const;
    std::optional<QString> redoActionName() const;
    QString undoActionNameText() const { return undoActionName().value_or(QString()); }
    QString redoActionNameText() const { return redoActionName().value_or(QString()); }
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }

    // Nothing while a take is being recorded.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

Q_SIGNALS:
    void undoStackChanged();
    void redoStackChanged();

private:
    void moveNewestChange(UndoDirection direction);

    AppModel& model_;
    std::vector<Change> undoStack_;
    std::vector<Change> redoStack_;
};

}  // namespace kiv
