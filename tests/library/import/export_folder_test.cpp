/*
 * Checks where exports go, which file name they get, and how a related file is replaced. The tests
 * work on real files in scratch directories, and the naming test changes one folder step by step,
 * so its writes and removals must keep their order. The chosen folder is remembered in the
 * standard user defaults, which outlive a single call and lie outside the scratch directories.
 */
#include "library/export/export_folder.h"

#include "platform/core/file_replacement.h"
#include "platform/core/user_defaults.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kiv {
namespace {

using test::ScratchDir;

// A second call on the same path replaces the old bytes, which the naming test relies on.
// ASSERT_TRUE leaves only this helper, so the calling test goes on after a failed open.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

TEST(ExportFolder, ClipsFolder) {
    struct Case {
        QString allowed;
        QString clips;
    };
    // KIV/Clips is added unless the path already ends with it, with or without a trailing slash.
    // The match respects case, so kiv/Clips still gets the suffix, and the root must not produce a
    // double slash.
    for (const Case& c : {Case{"/home/a/Documents", "/home/a/Documents/KIV/Clips"},
                          Case{"/home/a/Documents/KIV/Clips", "/home/a/Documents/KIV/Clips"},
                          Case{"/home/a/Documents/KIV/Clips/", "/home/a/Documents/KIV/Clips"},
                          Case{"/home/a/kiv/Clips", "/home/a/kiv/Clips/KIV/Clips"},
                          Case{"/", "/KIV/Clips"}}) {
        EXPECT_EQ(ExportFolder::clipsFolder(c.allowed), c.clips) << c.allowed.toStdString();
    }
}

TEST(ExportFolder, CopiesAndFreeNames) {
    ScratchDir source;
    ScratchDir clips;
    writeBytes(source.file("Clip 4.wav"), "rendered");
    const QString rendered = source.file("Clip 4.wav");
    EXPECT_EQ(ExportFolder::existingExportCopy(rendered, clips.path()), std::nullopt);
    EXPECT_EQ(ExportFolder::freeExportName("Clip 4.wav", clips.path()), clips.file("Clip 4.wav"));

    writeBytes(clips.file("Clip 4.wav"), "rendered");
    EXPECT_EQ(ExportFolder::existingExportCopy(rendered, clips.path()), clips.file("Clip 4.wav"));

    // The plain name now holds other bytes, so the search has to move on to the numbered names,
    // which start at 2.
    writeBytes(clips.file("Clip 4.wav"), "different");
    writeBytes(clips.file("Clip 4 2.wav"), "rendered");
    EXPECT_EQ(ExportFolder::existingExportCopy(rendered, clips.path()), clips.file("Clip 4 2.wav"));
    EXPECT_EQ(ExportFolder::freeExportName("Clip 4.wav", clips.path()), clips.file("Clip 4 3.wav"));

    QFile::remove(clips.file("Clip 4 2.wav"));
    writeBytes(clips.file("Clip 4 3.wav"), "rendered");
    EXPECT_EQ(ExportFolder::existingExportCopy(rendered, clips.path()), std::nullopt);  // the walk stops at the gap
    // The gap at 2 is handed out even though 3 is taken: the first free name wins, not the one
    // after the highest number.
    EXPECT_EQ(ExportFolder::freeExportName("Clip 4.wav", clips.path()), clips.file("Clip 4 2.wav"));
    EXPECT_EQ(ExportFolder::freeExportName("README", clips.path()), clips.file("README"));
}

TEST(ExportFolder, RememberedFolderIsForgottenWhenGone) {
    ScratchDir dir;
    const QString chosen = dir.file("My Exports");
    QDir().mkpath(chosen);
    EXPECT_EQ(ExportFolder::chooseExportFolder([](const QString&) { return std::optional<QString>(); }), std::nullopt);
    EXPECT_EQ(ExportFolder::chooseExportFolder([&](const QString&) { return std::optional(chosen); }), chosen);
    EXPECT_EQ(ExportFolder::bookmarkedExportFolder(), chosen);
    EXPECT_EQ(ExportFolder::currentExportFolder(), chosen);
    QDir(chosen).removeRecursively();
    // This lookup is the only export call between removing the folder and checking the key, so it
    // must itself drop the stored entry.
    EXPECT_EQ(ExportFolder::bookmarkedExportFolder(), std::nullopt);
    EXPECT_FALSE(UserDefaults::standard().contains("exportFolderBookmark"));
    EXPECT_EQ(ExportFolder::currentExportFolder(), ExportFolder::defaultExportFolder());
}

TEST(RelatedFile, ReplacesAtomicallyAndCleansUpAfterAFailure) {
    ScratchDir dir;
    writeBytes(dir.file("song.mid"), "old");
    RelatedFile::write(dir.file("song.mid"), dir.file("song.wav"), "new");
    QFile written(dir.file("song.mid"));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "new");
    // Temporary files are commonly created readable by their owner alone, so the replaced file is
    // checked for wider read access.
    EXPECT_TRUE(written.permissions() & QFile::ReadOther);

    // A folder in the way: the new text cannot be put in place, and nothing is left beside it.
    ASSERT_TRUE(QDir().mkpath(dir.file("taken.mid")));
    EXPECT_THROW(RelatedFile::write(dir.file("taken.mid"), dir.file("taken.wav"), "new"), FileReplacementError);
    // Hidden entries are listed too, so that a leftover temporary file with a leading dot would
    // show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"song.mid", "taken.mid"}));
}

}  // namespace
}  // namespace kiv
