/*
 * Drives one model of two clips through key actions and menu commands and checks what each changes
 * in the popup, the edits and the undo history. The steps form a chain on the selected clip, so
 * their order matters: the restore needs the crop before it, and the delete starts from the three
 * clips that the new clip leaves.
 */
#include "support/model_fixture.h"

#include "app/model_commands.h"

#include <QFile>

namespace kiv::test {
namespace {

using Action = KeyRouter::Action;
using Command = AppCommands::Command;

class ModelCommandsTest : public ModelTest {};

TEST_F(ModelCommandsTest, KeysAndCommandsReachTheEditsAndPopups) {
    Recording trimmed = clipWithFiles(QStringLiteral("Trimmed"));
    trimmed.inF = 0.3;
    QFile::remove(masterPath(trimmed));  // a new clip of it needs no audio copy
    const Recording other = clipWithFiles(QStringLiteral("Other"));
    auto model = makeModel({trimmed, other});

    ModelCommands::perform(*model, Action::toggleExportPopup);
    EXPECT_EQ(model->popups().popup(), AppModel::Popup::Export);
    ModelCommands::perform(*model, Action::highlightPrevious);
    // The highlight wraps at both ends: going back lands on 7, and one step on from 7 is 0 again.
    EXPECT_EQ(model->popups().popupHighlight(), 7);
    ModelCommands::perform(*model, Action::highlightNext);
    EXPECT_EQ(model->popups().popupHighlight(), 0);
    ModelCommands::perform(*model, Action::closePopup);

    ModelCommands::run(*model, Command::crop);
    EXPECT_TRUE(model->selectedRecordingPointer()->hasFullTake());
    ModelCommands::run(*model, Command::restoreFullTake);
    EXPECT_FALSE(model->selectedRecordingPointer()->hasFullTake());
    ModelCommands::run(*model, Command::saveAsNewClip);
    EXPECT_EQ(model->recordings().size(), 3);

    ModelCommands::perform(*model, Action::deleteSelected);
    EXPECT_EQ(model->recordings().size(), 2);
    // The crop, restore and new clip came earlier, so the delete must be the newest undo step.
    EXPECT_EQ(model->history()->undoActionName(), QStringLiteral("Delete"));
}

}  // namespace
}  // namespace kiv::test
