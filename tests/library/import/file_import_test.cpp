/*
 * Imports audio files and checks the staged master: a little-endian float CAF with two channels at
 * the source's own rate, together with its analysis and, on request, a peaks file. Sources are
 * written through a fixture or converted by ffmpeg, imported, and the staged result is read back.
 * The staging folder is not part of a test's scratch directory, so each successful import has to
 * be removed by the test that made it; otherwise the checks for an empty folder could fail later.
 * Failures are told apart by their kind.
 */
#include "library/import/file_import.h"
#include "library/peaks_file.h"

#include "audio_fixtures.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

namespace kiv {
namespace {

using test::ScratchDir;

// The second channel has twice the frequency of the first, so swapped or mixed channels give
// different samples. The peak of 0.25 stays well clear of clipping.
float tone(long frame, int channel) { return 0.25f * std::sin(0.01f * static_cast<float>(frame) * (channel + 1)); }

// A staging folder that does not exist counts as empty as well, so this also holds before the
// first import.
bool stagingIsEmpty() { return QDir(FileImport::stagingFolder()).isEmpty(); }

// Reports 2 to the power of 50 bytes free, so that the space check cannot decide the outcome of
// tests about something else.
FileImport::FreeSpace plenty() {
    return [] { return std::optional<std::int64_t>(std::int64_t{1} << 50); };
}

TEST(FileImport, MonoBecomesTwoEqualChannelsAtItsOwnRate) {
    ScratchDir dir;
    test::writeAudio(dir.file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 96000, 1, 96000, tone);
    const auto master = FileImport::makeMaster(dir.file("mono.wav"), QUuid::createUuid(), plenty());
    const auto staged = test::readAudio(master.temp);
    EXPECT_EQ(staged.format, SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE);
    EXPECT_EQ(staged.rate, 96000);
    ASSERT_EQ(staged.channels, 2);
    ASSERT_EQ(staged.frames(), 96000);
    // Samples are interleaved, so frame i sits at 2 * i and 2 * i + 1. The step of 997 is prime
    // and visits 97 frames spread over the file without lining up with common block sizes.
    for (long i = 0; i < staged.frames(); i += 997) {
        EXPECT_FLOAT_EQ(staged.samples[static_cast<size_t>(2 * i)], tone(i, 0));
        EXPECT_FLOAT_EQ(staged.samples[static_cast<size_t>(2 * i + 1)], tone(i, 0));
    }
    EXPECT_NEAR(master.analysis.duration, 1.0, 1e-9);
    EXPECT_TRUE(master.temp.startsWith(FileImport::stagingFolder() + "/"));
    QFile::remove(master.temp);
}

TEST(FileImport, ManyChannelsKeepTheFirstTwo) {
    ScratchDir dir;
    // Each channel has its own level, so the result shows where it came from. Frame 0 is even and
    // therefore negative: the first two channels give -0.1 and -0.2, while an average of all six
    // would give -0.35.
    test::writeAudio(dir.file("six.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, 6, 20000,
                     [](long i, int c) { return 0.1f * static_cast<float>(c + 1) * ((i % 2) ? 1.f : -1.f); });
    const auto master = FileImport::makeMaster(dir.file("six.wav"), QUuid::createUuid(), plenty());
    const auto staged = test::readAudio(master.temp);
    ASSERT_EQ(staged.frames(), 20000);
    EXPECT_EQ(staged.rate, 8000);
    EXPECT_FLOAT_EQ(staged.samples[0], -0.1f);
    EXPECT_FLOAT_EQ(staged.samples[1], -0.2f);
    QFile::remove(master.temp);
}

// The peaks go beside the staged master, so that keeping the clip takes only renames.
TEST(FileImport, PeaksAreStagedBesideTheMasterOrNotAtAll) {
    ScratchDir dir;
    test::writeAudio(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100, tone);
    auto master = FileImport::makeMaster(dir.file("a.wav"), QUuid::createUuid(), plenty());
    // makeMaster leaves the peaks path unset. stagePeaks fills it in on the same object, and only
    // if the write succeeds.
    EXPECT_FALSE(master.peaksTemp);
    FileImport::stagePeaks(master);
    ASSERT_TRUE(master.peaksTemp);
    // The peaks take the master's path with its last four characters, the dot and extension,
    // exchanged for .peaks.
    EXPECT_EQ(*master.peaksTemp, master.temp.chopped(4) + ".peaks");
    EXPECT_EQ(readPeaks(*master.peaksTemp), std::optional(master.analysis.peaks));
    QFile::remove(*master.peaksTemp);

    // A folder where the file would go: the write fails and leaves nothing of its own.
    auto blocked = FileImport::makeMaster(dir.file("a.wav"), QUuid::createUuid(), plenty());
    const QString peaksPath = blocked.temp.chopped(4) + ".peaks";
    ASSERT_TRUE(QDir().mkpath(peaksPath));
    FileImport::stagePeaks(blocked);
    EXPECT_FALSE(blocked.peaksTemp);
    EXPECT_TRUE(QFileInfo(peaksPath).isDir());
    // The folder is itself an entry in staging, so it has to go before the final check. rmdir
    // removes only an empty folder, so anything left inside it would make that check fail.
    QDir().rmdir(peaksPath);
    QFile::remove(blocked.temp);
    QFile::remove(master.temp);
    EXPECT_TRUE(stagingIsEmpty());
}

TEST(FileImport, CommonFormatsDecodeToTheirLength) {
    ScratchDir dir;
    test::writeAudio(dir.file("src.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100 * 2, tone);
    struct Case {
        const char* name;
        QStringList arguments;  // ffmpeg arguments between input and output
        double tolerance;       // seconds: lossy encoders pad
    };
    const Case cases[] = {
        {"a.wav", {}, 0},
        {"a.aiff", {}, 0},
        {"a.flac", {}, 0},
        {"a.ogg", {"-c:a", "libvorbis"}, 0.06},
        {"a.mp3", {"-c:a", "libmp3lame"}, 0.06},
        {"a.m4a", {"-c:a", "aac"}, 0.06},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's arguments stand after the input and so choose the encoder of the output. The
        // source holds 88200 frames at 44100 Hz, hence the expected two seconds.
        test::runTool("ffmpeg", QStringList{"-v", "error", "-y", "-i", dir.file("src.wav")} + c.arguments + QStringList{dir.file(c.name)});
        const auto master = FileImport::makeMaster(dir.file(c.name), QUuid::createUuid(), plenty());
        // The added 1e-9 leaves room for rounding where the tolerance is 0. The lossy formats may
        // be off by 0.06 seconds, which is 2646 frames at this rate.
        EXPECT_NEAR(master.analysis.duration, 2.0, c.tolerance + 1e-9);
        EXPECT_EQ(test::readAudio(master.temp).rate, 44100);
        QFile::remove(master.temp);
    }
}

TEST(FileImport, ExtremeRatesAndLongNamesWithCombiningMarks) {
    ScratchDir dir;
    // 255 bytes of name: "e" with a combining acute accent is three bytes.
    QString name;
    while (QFile::encodeName(name + QString::fromUtf8("e\u0301") + ".wav").size() <= 255) name += QString::fromUtf8("e\u0301");
    name += ".wav";
    // 83 pairs of three bytes and the four of ".wav" make 253. One more pair would make 256, past
    // the 255 bytes that common file systems allow for a name.
    ASSERT_LE(QFile::encodeName(name).size(), 255);
    struct Case {
        QString name;
        int rate;
    };
    for (const Case& c : {Case{name, 44100}, Case{"high.wav", 384000}, Case{"low.wav", 8000}}) {
        SCOPED_TRACE(c.rate);
        // Half as many frames as the rate gives 0.5 seconds in every case, so one expected
        // duration serves all three.
        test::writeAudio(dir.file(c.name), SF_FORMAT_WAV | SF_FORMAT_PCM_24, c.rate, 2, c.rate / 2, tone);
        const auto master = FileImport::makeMaster(dir.file(c.name), QUuid::createUuid(), plenty());
        EXPECT_EQ(test::readAudio(master.temp).rate, c.rate);
        EXPECT_NEAR(master.analysis.duration, 0.5, 1e-9);
        QFile::remove(master.temp);
    }
}

TEST(FileImport, UnreadableFilesLeaveNothingStaged) {
    ScratchDir dir;
    QFile empty(dir.file("empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile text(dir.file("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(QByteArray("These are not the sounds you are looking for.\n").repeated(200));
    text.close();
    // The header is valid but there are no frames, so a file that opens without error can still
    // count as unreadable.
    test::writeAudio(dir.file("zero.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, tone);
    test::writeAudio(dir.file("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 44100, tone);
    QFile whole(dir.file("whole.wav"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile truncated(dir.file("truncated.wav"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.read(30));  // cut inside the header
    truncated.close();
    QDir().mkpath(dir.file("folder.wav"));

    // The last name is not created at all. An exception of another type is not caught here and
    // fails the test.
    for (const char* name : {"empty.wav", "notes.mp3", "zero.wav", "truncated.wav", "folder.wav", "missing.wav"}) {
        SCOPED_TRACE(name);
        try {
            FileImport::makeMaster(dir.file(name), QUuid::createUuid(), plenty());
            ADD_FAILURE() << "imported";
        } catch (const FileImport::Failure& failure) {
            EXPECT_EQ(failure.kind(), FileImport::Failure::Kind::unreadable);
        }
        // Checked after each name, so that the trace points to the file whose failed import left
        // something behind.
        EXPECT_TRUE(stagingIsEmpty());
    }
}

TEST(FileImport, DiskSpaceBoundary) {
    ScratchDir dir;
    const long frames = 48000;
    test::writeAudio(dir.file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, frames, tone);
    // A staged frame takes 8 bytes, two channels of 4-byte floats, and 100,000,000 bytes must
    // remain on top. For 48000 frames that is 384,000 + 100,000,000 = 100,384,000 bytes: one byte
    // less is refused, exactly that much is enough.
    const std::int64_t needed = frames * 8 + 100'000'000;
    try {
        FileImport::makeMaster(dir.file("a.wav"), QUuid::createUuid(), [&] { return std::optional(needed - 1); });
        ADD_FAILURE() << "imported without room";
    } catch (const FileImport::Failure& failure) {
        EXPECT_EQ(failure.kind(), FileImport::Failure::Kind::noSpace);
    }
    EXPECT_TRUE(stagingIsEmpty());
    const auto master = FileImport::makeMaster(dir.file("a.wav"), QUuid::createUuid(), [&] { return std::optional(needed); });
    QFile::remove(master.temp);
    // An empty optional means that the free space is not known, and the import then goes ahead
    // instead of being refused.
    const auto unknown = FileImport::makeMaster(dir.file("a.wav"), QUuid::createUuid(), [] { return std::optional<std::int64_t>(); });
    QFile::remove(unknown.temp);
}

TEST(FileImport, ClearStagingAndFormatLabels) {
    // A subfolder is left behind on purpose: clearing must remove nested content and then the
    // staging folder itself.
    QDir().mkpath(FileImport::stagingFolder() + "/left");
    FileImport::clearStaging();
    EXPECT_FALSE(QDir(FileImport::stagingFolder()).exists());
    struct Case {
        const char* path;
        const char* label;
    };
    // The label comes from the extension alone, in any letter case, and the paths need not exist.
    // AIF and aiff share a label, while wave and flac fall under "other", although a FLAC file can
    // be imported.
    for (const Case& c : {Case{"Song.AIF", "aiff"}, Case{"take.WAV", "wav"}, Case{"take.wave", "other"},
                          Case{"noextension", "other"}, Case{"/a.b/c.Mp3", "mp3"}, Case{"x.m4a", "m4a"},
                          Case{"x.aiff", "aiff"}, Case{"x.flac", "other"}})
        EXPECT_EQ(FileImport::formatLabel(c.path), c.label) << c.path;
}

}  // namespace
}  // namespace kiv
