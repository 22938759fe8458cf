#include "export_fixture.h"

#include "library/export/export_cache.h"
#include "library/library_folders.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

namespace kiv::test {
namespace {

// The cache's disk running full under a render: a small tmpfs over the Exports folder where the test
// may mount one, else a file size limit for the process (SIGXFSZ ignored) that cuts the render's file
// short in the same way.
class FullCache final {
public:
    FullCache() : folder_(exportsFolder()) {
        QDir().mkpath(folder_);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, "size=256k") == 0;
        if (mounted_) return;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{256 * 1024, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullCache() { makeRoom(); }
    FullCache(const FullCache&) = delete;
    FullCache& operator=(const FullCache&) = delete;

    void makeRoom() {
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
        else if (previous_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previous_);
        }
        mounted_ = false;
        previous_ = nullptr;
    }

private:
    QString folder_;
    bool mounted_ = false;
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

class CacheFull : public ExportModelTest {};

// A save that joins the render started ahead for the shown clip, while the cache's disk fills: the
// save ends with the alert, nothing stays under way (so quitting does not wait), and once there is room
// again the same clip saves.
TEST_F(CacheFull, ASaveJoiningARenderOnAFillingDiskEndsWithTheAlertAndTheNextSaveWorks) {
    const Recording clip = sineClip("Long", 30);
    auto model = makeExportModel({clip});
    model->select(clip.id);
    ScratchDir out;
    {
        FullCache full;
        model->prepareExport(clip);  // the render made ahead, as when the clip settles in the player
        for (int i = 0; i < 3; ++i) {
            panels.saveAnswer = out.file(QStringLiteral("take %1.wav").arg(i));
            model->exportAudio();  // joins the render under way
        }
        ASSERT_TRUE(settleUntil([&] { return model->exportsUnderWay.empty(); }));
        full.makeRoom();
        EXPECT_EQ(alertsTitled("Couldn't export the clip").size(), 3u);
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(model->exports().hasFile(ExportCache::Key::make(clip, model->exportFormat())));
    }
    alerts.shown.clear();
    bool saved = false;
    QObject::connect(model.get(), &AppModel::announcement, [&](const QString& text) { saved = saved || text == "Saved"; });
    panels.saveAnswer = out.file("after.wav");
    model->exportAudio();
    ASSERT_TRUE(settleUntil([&] { return model->exportsUnderWay.empty() && (saved || !alerts.shown.empty()); }));
    EXPECT_TRUE(alerts.shown.empty());
    EXPECT_TRUE(saved);
    const auto probe = probeWithSndfile(out.file("after.wav"));
    ASSERT_TRUE(probe);
    EXPECT_NEAR(double(probe->frames), 30 * 48'000.0, 10);
}

}  // namespace
}  // namespace kiv::test
