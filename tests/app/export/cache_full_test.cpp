#include "export_fixture.h"

#include "library/export/export_cache.h"
#include "library/library_folders.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kiv::test {
namespace {

// The cache's disk, made full on demand: a small tmpfs over the Exports folder filled to the last
// byte where the test may mount one, else a file size limit of 0 for the process (SIGXFSZ ignored),
// which fails the render's writes in the same way.
class CacheDisk final {
public:
    CacheDisk() : folder_(exportsFolder()) {
        QDir().mkpath(folder_);
        mounted_ = ::mount("tmpfs", QFile::encodeName(folder_).constData(), "tmpfs", 0, "size=256k") == 0;
    }
    ~CacheDisk() {
        makeRoom();
        if (mounted_) ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    CacheDisk(const CacheDisk&) = delete;
    CacheDisk& operator=(const CacheDisk&) = delete;

    void fill() {
        if (!mounted_) {
            ::getrlimit(RLIMIT_FSIZE, &saved_);
            previous_ = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit none{0, saved_.rlim_max};
            limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
            return;
        }
        const int fd = ::open(QFile::encodeName(filler()).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        while (fd >= 0 && ::write(fd, block.constData(), std::size_t(block.size())) > 0) {
        }
        while (fd >= 0 && ::write(fd, "f", 1) > 0) {
        }
        if (fd >= 0) ::close(fd);
    }
    void makeRoom() {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, previous_);
            limited_ = false;
        }
        if (mounted_) QFile::remove(filler());
    }

private:
    QString filler() const { return folder_ + "/.filler"; }

    QString folder_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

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
        CacheDisk disk;
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(round);
            alerts.shown.clear();
            const bool fullFirst = round % 2 == 1;
            if (fullFirst) disk.fill();
            model->prepareExport(clip);  // the render made ahead, as when the clip settles in the player
            if (!fullFirst) disk.fill();
            for (int i = 0; i < 3; ++i) {
                panels.saveAnswer = out.file(QStringLiteral("take %1.wav").arg(i));
                model->exportAudio();  // joins the render under way
            }
            const bool ended = settleUntil([&] { return model->exportsUnderWay.empty(); });
            disk.makeRoom();
            ASSERT_TRUE(ended) << model->exportsUnderWay.size() << " export(s) never ended";
            EXPECT_EQ(alertsTitled("Couldn't export the clip").size(), 3u);
            EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            EXPECT_FALSE(model->exports().hasFile(ExportCache::Key::make(clip, model->exportFormat())));
        }
    }  // the disk unmounted: room again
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
