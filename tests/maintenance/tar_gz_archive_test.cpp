/*
 * Checks unpacking of .tar.gz archives into a staging folder, from member checks to modes and
 * progress. The fixture builds an archive from a member list, unpacks it, and lists what landed on
 * disk. An empty optional means success and a string carries the failure, so the refusal tests
 * look at both the result and the folder, which must stay empty. The archive path and the folder
 * are shared by all calls within one test, so loops over cases clear the folder first.
 */
#include "platform/files/tar_gz_archive.h"

#include "support/temp_home.h"
#include "test_archive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kiv {
namespace {

using test::ArchiveMember;
using Type = ArchiveMember::Type;

class TarGzArchiveTest : public ::testing::Test {
protected:
    // Overwrites the archive of an earlier call and creates the folder if it is absent, but does
    // not empty it. Progress values are appended to fractions and add up over several calls in one
    // test.
    std::optional<QString> unpack(const std::vector<ArchiveMember>& members) {
        QFile file(scratch.file("update.tar.gz"));
        file.open(QIODevice::WriteOnly);
        file.write(test::makeTarGz(members));
        file.close();
        QDir().mkpath(folder());
        return TarGzArchive::unpack(file.fileName(), folder(), [this](double f) { fractions.push_back(f); });
    }
    QString folder() const { return scratch.file("staging"); }
    // The System flag makes the iterator report broken links and pipes too, so a leftover of that
    // kind cannot hide from a test expecting an empty list. Links are listed but not entered, and
    // sorting removes the dependence on directory order.
    QStringList unpacked() const {
        QStringList paths;
        QDirIterator it(folder(), QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) paths.append(QDir(folder()).relativeFilePath(it.next()));
        paths.sort();
        return paths;
    }

    test::ScratchDir scratch;
    std::vector<double> fractions;
};

TEST_F(TarGzArchiveTest, UnpacksFilesFoldersAndLinksInside) {
    // A symbolic link's target is relative to the link's own folder, hence
    // "../resources/model.json" from lib, while a hard link names another member by its full path
    // in the archive, hence "kiv-1.2/kiv".
    const auto failure = unpack({
        {"./", Type::folder, {}, {}, 0755},
        {"kiv-1.2/", Type::folder, {}, {}, 0755},
        {"kiv-1.2/kiv", Type::file, "#!/bin/sh\n", {}, 04755},
        {"kiv-1.2/resources/", Type::folder, {}, {}, 0755},
        {"kiv-1.2/resources/model.json", Type::file, QByteArray(100'000, 'm')},
        {"kiv-1.2/resources/current", Type::symlink, {}, "model.json"},
        {"kiv-1.2/lib/", Type::folder, {}, {}, 0755},
        {"kiv-1.2/lib/up", Type::symlink, {}, "../resources/model.json"},
        {"kiv-1.2/copy", Type::hardlink, {}, "kiv-1.2/kiv"},
    });
    // The message is only evaluated when the assertion fails, which is when failure holds a
    // string.
    ASSERT_EQ(failure, std::nullopt) << failure->toStdString();
    EXPECT_EQ(unpacked(), (QStringList{"kiv-1.2", "kiv-1.2/copy", "kiv-1.2/kiv", "kiv-1.2/lib", "kiv-1.2/lib/up",
                                       "kiv-1.2/resources", "kiv-1.2/resources/current",
                                       "kiv-1.2/resources/model.json"}));
    EXPECT_TRUE(QFileInfo(folder() + "/kiv-1.2/kiv").isExecutable());
    // The hard link carries no data of its own, so the 10 bytes are those of "#!/bin/sh\n" in
    // kiv-1.2/kiv.
    EXPECT_EQ(QFileInfo(folder() + "/kiv-1.2/copy").size(), 10);
    EXPECT_EQ(QFileInfo(folder() + "/kiv-1.2/lib/up").symLinkTarget(),
              QFileInfo(folder() + "/kiv-1.2/resources/model.json").absoluteFilePath());
    ASSERT_FALSE(fractions.empty());
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
}

TEST_F(TarGzArchiveTest, DropsSetUserAndSetGroupBits) {
    ASSERT_EQ(unpack({{"kiv", Type::file, "x", {}, 06755}}), std::nullopt);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder() + "/kiv").constData(), &status), 0);
    // The mask keeps the permission bits plus set-user, set-group and sticky, and removes the file
    // type: 06755 in the archive must come out as 0755.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// Every member is checked before a byte is written: a refused archive leaves the folder empty.
TEST_F(TarGzArchiveTest, RefusesMembersThatLeaveTheFolder) {
    struct Case {
        const char* name;
        ArchiveMember member;
    };
    const Case cases[] = {
        {"absolute path", {"/tmp/kiv-escape", Type::file, "x"}},
        {"dot-dot part", {"kiv/../../kiv-escape", Type::file, "x"}},
        {"dot-dot alone", {"..", Type::folder}},
        {"link to a parent", {"kiv/up", Type::symlink, {}, "../../outside"}},
        {"absolute link", {"kiv/passwd", Type::symlink, {}, "/etc/passwd"}},
        {"hard link out", {"kiv/passwd", Type::hardlink, {}, "../etc/passwd"}},
        {"absolute hard link", {"kiv/passwd", Type::hardlink, {}, "/etc/passwd"}},
        {"not a file", {"kiv/pipe", Type::fifo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        // The refused member stands between two good ones. Unpacking that checked each member only
        // on reaching it would leave kiv/a behind.
        const auto failure = unpack({{"kiv/", Type::folder, {}, {}, 0755}, {"kiv/a", Type::file, "a"}, c.member,
                                     {"kiv/z", Type::file, "z"}});
        EXPECT_NE(failure, std::nullopt);
        EXPECT_EQ(unpacked(), QStringList());
    }
}

// A link that looks inside on its own can lead out through another link of the archive.
TEST_F(TarGzArchiveTest, RefusesLinksThatLeaveThroughOtherLinks) {
    struct Case {
        const char* name;
        std::vector<ArchiveMember> members;
    };
    // Read as text, "here/.." is the folder itself. With here pointing to ".", it resolves to the
    // folder's parent. The second case swaps the two links, so the result must not depend on their
    // order.
    const Case cases[] = {
        {"dot-dot after a link to the folder", {{"here", Type::symlink, {}, "."}, {"out", Type::symlink, {}, "here/.."}}},
        {"the later link decides", {{"out", Type::symlink, {}, "here/.."}, {"here", Type::symlink, {}, "."}}},
        {"a loop", {{"a", Type::symlink, {}, "b"}, {"b", Type::symlink, {}, "a"}}},
        {"a member behind a link", {{"here", Type::symlink, {}, "sub"}, {"here/file", Type::file, "x"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        EXPECT_NE(unpack(c.members), std::nullopt);
        EXPECT_EQ(unpacked(), QStringList());
    }
}

TEST_F(TarGzArchiveTest, RefusesWhatIsNoArchive) {
    QFile file(scratch.file("update.tar.gz"));
    file.open(QIODevice::WriteOnly);
    QByteArray noise(50'000, '\0');
    // The fixed seed gives the same noise in each run. Noise hardly compresses, so 50,000 bytes
    // stay well above 20,000 after gzip and the cut falls inside the member's data.
    QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    file.write(test::makeTarGz({{"kiv", Type::file, noise}}).left(20'000));
    file.close();
    QDir().mkpath(folder());
    EXPECT_NE(TarGzArchive::unpack(file.fileName(), folder()), std::nullopt);
    EXPECT_NE(TarGzArchive::unpack(scratch.file("missing.tar.gz"), folder()), std::nullopt);
}

}  // namespace
}  // namespace kiv
