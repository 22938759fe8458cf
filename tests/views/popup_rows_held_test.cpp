#include "support/model_fixture.h"

#include "views/models/clip_menu_rows.h"
#include "views/models/export_popup_rows.h"

#include <QSignalSpy>

namespace kiv::test {
namespace {

using PopupRowsHeld = ModelTest;

// A closed popup's rows tell nothing while the clips change, tell once when it opens, and then read
// what changed; an open popup's rows tell each change.
TEST_F(PopupRowsHeld, ClosedRowsHoldTheirChangesUntilOpened) {
    const Recording first = clipWithFiles("First");
    const Recording second = clipWithFiles("Second");
    auto model = makeModel({first, second}, false);
    model->select(first.id);
    ClipMenuRows menu;
    ExportPopupRows share;
    menu.setModel(model.get());
    share.setModel(model.get());
    menu.setOpen(false);
    share.setOpen(false);
    QSignalSpy menuTold(&menu, &ClipMenuRows::changed);
    QSignalSpy shareTold(&share, &ExportPopupRows::changed);

    model->setLoopedClips({first.id});
    model->select(second.id);
    model->setRecordings({first, second, clipWithFiles("Third")});
    EXPECT_EQ(menuTold.count(), 0);
    EXPECT_EQ(shareTold.count(), 0);

    menu.setOpen(true);
    share.setOpen(true);
    EXPECT_EQ(menuTold.count(), 1);
    EXPECT_EQ(shareTold.count(), 1);
    EXPECT_EQ(share.clipTitle(), "Second");
    EXPECT_EQ(menu.rows().value(0).toMap().value("title").toString(), "Loop");

    model->setLoopedClips({second.id});
    EXPECT_EQ(menuTold.count(), 2);
    EXPECT_EQ(menu.rows().value(0).toMap().value("title").toString(), "Stop loop");
    // Closing and opening again with nothing changed in between tells nothing.
    menu.setOpen(false);
    menu.setOpen(true);
    EXPECT_EQ(menuTold.count(), 2);
}

}  // namespace
}  // namespace kiv::test
