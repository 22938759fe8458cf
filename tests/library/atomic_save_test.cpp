#include "library/library_json.h"
#include "support/build_paths.h"
#include "support/temp_home.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <random>

namespace kiv {
namespace {

// Reads lines from the child until `wanted` lines equal to `line` have come, within a deadline.
bool waitForLines(QProcess& child, const QByteArray& line, int wanted) {
    int seen = 0;
    while (seen < wanted) {
        if (!child.canReadLine() && !child.waitForReadyRead(30000)) return false;
        while (child.canReadLine() && seen < wanted)
            if (child.readLine().trimmed() == line) ++seen;
    }
    return true;
}

TEST(AtomicSave, AKilledSaveLeavesAWholeLibrary) {
    test::ScratchDir dir;
    const QString url = dir.file("library.json");
    constexpr int clipCount = 100;
    std::mt19937 random(20240501);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(kiv::test::buildPath(KIV_LIBRARY_SAVE_CHILD), {url, QString::number(clipCount)});
        ASSERT_TRUE(child.waitForStarted());
        // Kill just after a save began or just after one ended, after one to four saves.
        const QByteArray mark = random() % 2 ? "begin" : "saved";
        const int count = 1 + static_cast<int>(random() % 4) + (mark == "begin" ? 1 : 0);
        ASSERT_TRUE(waitForLines(child, mark, count));
        child.kill();
        child.waitForFinished();

        QFile file(url);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::vector<Recording> clips = LibraryJson::decode(file.readAll());
        EXPECT_TRUE(clips.size() == clipCount || clips.size() == clipCount + 1) << clips.size();
    }
}

}  // namespace
}  // namespace kiv
