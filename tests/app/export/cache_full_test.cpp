#include "export_fixture.h"
#include "support/full_disk.h"

#include "library/export/export_cache.h"
#include "library/library_folders.h"

#include <QDir>
#include <QFile>

namespace kiv::test {
namespace {

class CacheFull : public ExportModelTest {};

// Saves that join the render started ahead for the shown clip while the cache's disk fills, in both
// orders: the disk filling under the render, and full before it starts, so that the render fails at
// once, maybe before the cache has noted it. Each save ends with the alert, nothing stays under way
// (quitting does not wait), and once there is room the same clip saves.
TEST_F(CacheFull, SavesJoiningARenderOnAFullDiskEndWithTheAlertAndTheNextSaveWorks) {
    const Recording clip = sineClip("Long", 30);
    auto model = makeExportModel({clip});
    model->select(clip.id);
    ScratchDir out;
    {
        // The cache's disk, made full on demand.
        FullDisk disk(exportsFolder(), "256k");
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            alerts.shown.clear();
            const bool fullFirst = round % 2 == 1;
            if (fullFirst) disk.fill();
            model->clipExport().prepareExport(clip);  // the render made ahead, as when the clip settles in the player
            if (!fullFirst) disk.fill();
            for (int i = 0; i < 3; ++i) {
                panels.saveAnswer = out.file(QStringLiteral("take %1.wav").arg(i));
                model->clipExport().exportAudio();  // joins the render under way
            }
            const bool ended = settleUntil([&] { return model->clipExport().exportsUnderWay() == 0; });
            disk.empty();
            ASSERT_TRUE(ended) << model->clipExport().exportsUnderWay() << " export(s) never ended";
            EXPECT_EQ(alertsTitled("Couldn't export the clip").size(), 3u);
            EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            EXPECT_FALSE(model->clipExport().exports().hasFile(ExportCache::Key::make(clip, model->exportFormat())));
        }
    }  // the disk unmounted: room again
    alerts.shown.clear();
    bool saved = false;
    QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) { saved = saved || text == "Saved"; });
    panels.saveAnswer = out.file("after.wav");
    model->clipExport().exportAudio();
    ASSERT_TRUE(settleUntil([&] { return model->clipExport().exportsUnderWay() == 0 && (saved || !alerts.shown.empty()); }));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(saved);
    const auto probe = probeWithSndfile(out.file("after.wav"));
    ASSERT_TRUE(probe);
    EXPECT_NEAR(double(probe->frames), 30 * 48'000.0, 10);
}

}  // namespace
}  // namespace kiv::test
