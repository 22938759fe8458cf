/*
 * Exports clips made for the test and checks the results with FFmpeg, libsndfile and TagLib rather
 * than with the exporter's own code. Most tests build a master in the recordings folder, call
 * writeExport into a scratch folder of their own and read the file back. The failure tests also
 * list that folder, since a failed or cancelled export must leave neither a partial nor a
 * temporary file. The helpers for the acid chunk, the kept frames, the size limit and the key text
 * are tested directly as well.
 */
#include "diagnostics/capture_error.h"
#include "diagnostics/platform_error.h"
#include "library/export/export_acid_chunk.h"
#include "library/export/export_cancelled.h"
#include "library/export/export_writer.h"
#include "library/kept_frames.h"
#include "support/independent_readers.h"
#include "support/temp_home.h"
#include "support/test_masters.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/mount.h>

namespace kiv {
namespace {

// Hidden and system entries are listed too, so that a temporary file with a leading dot cannot
// escape the checks.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct FormatCase {
    ExportFormat format;
    ExportQuality quality;
    // The rate of the source; the rate expected in the export is given separately below, because
    // the two can differ.
    int masterRate;
    const char* container;  // FFmpeg's name
    const char* codec;
    int rate;
    int sndfileFormat;  // 0 when libsndfile does not read the format
};

// Only studio WAV and AIFF follow the master's rate, and only up to 96,000: a 44,100 master stays
// as it is, while 192,000 is halved. Standard quality and both lossy formats give 48,000 even from
// a 44,100 master.
const FormatCase formatCases[] = {
    {ExportFormat::wav, ExportQuality::standard, 48'000, "wav", "pcm_s16le", 48'000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {ExportFormat::wav, ExportQuality::studio, 48'000, "wav", "pcm_s24le", 48'000, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {ExportFormat::wav, ExportQuality::studio, 44'100, "wav", "pcm_s24le", 44'100, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
    {ExportFormat::wav, ExportQuality::standard, 44'100, "wav", "pcm_s16le", 48'000, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {ExportFormat::aiff, ExportQuality::standard, 48'000, "aiff", "pcm_s16be", 48'000, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {ExportFormat::aiff, ExportQuality::studio, 192'000, "aiff", "pcm_s24be", 96'000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
    {ExportFormat::mp3, ExportQuality::studio, 44'100, "mp3", "mp3", 48'000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {ExportFormat::mp3, ExportQuality::standard, 48'000, "mp3", "mp3", 48'000, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {ExportFormat::m4a, ExportQuality::studio, 44'100, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 48'000, 0},
    {ExportFormat::m4a, ExportQuality::standard, 48'000, "mov,mp4,m4a,3gp,3g2,mj2", "aac", 48'000, 0},
};

TEST(ExportWriter, EveryFormatReadsBackThroughIndependentReaders) {
    for (const auto& c : formatCases) {
        SCOPED_TRACE(QString("%1 %2 %3").arg(rawValue(c.format), rawValue(c.quality)).arg(c.masterRate).toStdString());
        Recording clip = test::makeSineClip(QString("sine-%1.caf").arg(c.masterRate), 1.5, c.masterRate);
        clip.inF = 0.2;
        clip.outF = 0.8;
        clip.title = QString::fromUtf8("Loop ♯ 🎸");
        test::ScratchDir dir;
        const QString destination = dir.file("out." + rawValue(c.format));
        ExportProgress progress;
        writeExport(clip, c.format, destination, &progress, c.quality, 1.0f);
        // Compared exactly: a finished export must report 1.0, not a sum of steps that comes close
        // to it.
        EXPECT_EQ(progress.value(), 1.0);
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"out." + rawValue(c.format)});

        // The clip keeps 0.2 to 0.8 of 1.5 seconds, which is 0.9 seconds: 43,200 frames at 48,000
        // or 39,690 at 44,100.
        const double expectedFrames = 0.9 * c.rate;
        const auto probe = test::probeWithFfmpeg(destination);
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->container, c.container);
        EXPECT_EQ(probe->codec, c.codec);
        EXPECT_EQ(probe->sampleRate, c.rate);
        EXPECT_EQ(probe->channels, 2);
        const bool lossless = isLossless(c.format);
        // Lossy encoders add priming and padding of up to two frames of 1,152 samples.
        EXPECT_NEAR(double(probe->decodedFrames), expectedFrames, lossless ? 2 : 2'400);

        if (c.sndfileFormat == 0) continue;
        const auto sndfile = test::probeWithSndfile(destination);
        ASSERT_TRUE(sndfile);
        // The masks keep the container and the sample type and drop the byte-order bits, which the
        // table does not state.
        EXPECT_EQ(sndfile->format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.sndfileFormat);
        EXPECT_EQ(sndfile->sampleRate, c.rate);
        EXPECT_EQ(sndfile->channels, 2);
        EXPECT_NEAR(double(sndfile->frames), expectedFrames, lossless ? 2 : 2'400);
    }
}

TEST(ExportWriter, WavAndAiffHoldTheSameSamplesInTheirOwnByteOrder) {
    const Recording clip = test::makeSineClip("order.caf", 0.5);
    test::ScratchDir dir;
    writeExport(clip, ExportFormat::wav, dir.file("a.wav"), nullptr, ExportQuality::standard, 1.0f);
    writeExport(clip, ExportFormat::aiff, dir.file("a.aiff"), nullptr, ExportQuality::standard, 1.0f);
    const auto wav = test::probeWithSndfile(dir.file("a.wav"));
    const auto aiff = test::probeWithSndfile(dir.file("a.aiff"));
    ASSERT_TRUE(wav && aiff);
    // Decoded samples are compared, so a byte swap missing or done twice in either writer would
    // show as different values.
    EXPECT_EQ(wav->samples, aiff->samples);
    QFile wavFile(dir.file("a.wav"));
    QFile aiffFile(dir.file("a.aiff"));
    ASSERT_TRUE(wavFile.open(QIODevice::ReadOnly) && aiffFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(wavFile.read(4), QByteArray("RIFF"));
    EXPECT_EQ(aiffFile.read(4), QByteArray("FORM"));
}

TEST(ExportWriter, TagsReadBackThroughTagLib) {
    Recording clip = test::makeSineClip("tags.caf", 0.5);
    clip.title = QString::fromUtf8("A/B: ..weird 🎸 title");
    clip.bpm = 98;
    clip.key = QString::fromUtf8("B♭ minor");
    test::ScratchDir dir;
    writeExport(clip, ExportFormat::mp3, dir.file("t.mp3"), nullptr, ExportQuality::standard, 1.0f);
    writeExport(clip, ExportFormat::m4a, dir.file("t.m4a"), nullptr, ExportQuality::standard, 1.0f);
    const auto mp3 = test::readTags(dir.file("t.mp3"));
    ASSERT_TRUE(mp3);
    // The tag keeps the title as typed, with its slash, colon and dots; the cleaning done for file
    // names must not reach it.
    EXPECT_EQ(mp3->title, clip.title);
    EXPECT_EQ(mp3->bpm, 98);
    // The key is written with sharps and a short minor sign, so B♭ minor becomes A#m.
    EXPECT_EQ(mp3->key, "A#m");
    const auto m4a = test::readTags(dir.file("t.m4a"));
    ASSERT_TRUE(m4a);
    EXPECT_EQ(m4a->bpm, 98);
    // The tempo is the only item an M4A carries.
    EXPECT_EQ(m4a->mp4Items, std::vector<std::string>{"tmpo"});
}

TEST(ExportWriter, ClipWithoutTempoGetsNoTempoAnywhere) {
    // A tempo of zero must be treated like an absent one, or it would be written as a real tempo
    // of 0.
    for (const std::optional<std::int64_t> bpm : {std::optional<std::int64_t>(), std::optional<std::int64_t>(0)}) {
        Recording clip = test::makeSineClip("notempo.caf", 0.5);
        clip.bpm = bpm;
        test::ScratchDir dir;
        writeExport(clip, ExportFormat::mp3, dir.file("t.mp3"), nullptr, ExportQuality::standard, 1.0f);
        writeExport(clip, ExportFormat::m4a, dir.file("t.m4a"), nullptr, ExportQuality::standard, 1.0f);
        writeExport(clip, ExportFormat::wav, dir.file("t.wav"), nullptr, ExportQuality::standard, 1.0f);
        EXPECT_FALSE(test::readTags(dir.file("t.mp3"))->bpm);
        EXPECT_TRUE(test::readTags(dir.file("t.m4a"))->mp4Items.empty());
        EXPECT_FALSE(test::probeWithSndfile(dir.file("t.wav"))->loopBpm);
    }
}

// A file that cannot be opened gives empty bytes, so comparing the result with known contents also
// fails when the file is missing.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(ExportWriter, WavCarriesTheAcidChunk) {
    struct Case {
        std::optional<QString> key;
        quint32 flags;
        int root;
    };
    // Bit 2 of the flags says that the root is known. The root is 60 plus the semitones above C: A
    // gives 69 and F♯ gives 66. Without a key, or with one that cannot be read such as "Hmajor",
    // the bit is clear and the root falls back to 60.
    const Case cases[] = {{QStringLiteral("A minor"), 6, 69}, {std::nullopt, 4, 60}, {QString::fromUtf8("F♯ major"), 6, 66},
                          {QStringLiteral("Hmajor"), 4, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.value_or("none").toStdString());
        // At 48,000 frames a second this is ten seconds, which at 120 beats a minute makes the 20
        // beats expected below.
        Recording clip = test::makeConstantClip("acid.caf", 480'000, 0.25f);
        clip.bpm = 120;
        clip.key = c.key;
        test::ScratchDir dir;
        writeExport(clip, ExportFormat::wav, dir.file("a.wav"), nullptr, ExportQuality::standard, 1.0f);
        const QByteArray bytes = fileBytes(dir.file("a.wav"));
        // The RIFF size leaves out its own eight-byte header. It must have grown with the appended
        // chunk, or readers would stop before it.
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(bytes.size() - 8));
        // The chunk is the last in the file: eight bytes of name and size, then 24 bytes of
        // content.
        const QByteArray chunk = bytes.right(32);
        ASSERT_TRUE(chunk.startsWith("acid"));
        EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 4), 24u);
        EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 8), c.flags);
        EXPECT_EQ(qFromLittleEndian<quint16>(chunk.constData() + 12), c.root);
        EXPECT_EQ(qFromLittleEndian<quint16>(chunk.constData() + 14), 0x8000);
        EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 20), 20u);
        EXPECT_EQ(qFromLittleEndian<float>(chunk.constData() + 28), 120.0f);

        const auto sndfile = test::probeWithSndfile(dir.file("a.wav"));
        ASSERT_TRUE(sndfile);
        EXPECT_EQ(sndfile->loopBpm, 120);
        EXPECT_EQ(sndfile->loopBeats, 20);
        // libsndfile reports the root only when the chunk's flags say it is known.
        EXPECT_EQ(sndfile->loopRoot, c.flags & 2 ? c.root : -1);
        EXPECT_EQ(sndfile->frames, 480'000);
    }
}

TEST(AcidChunk, ShortRegionStillHasOneBeat) {
    const QByteArray chunk = acidChunk(90, 0.1, std::nullopt);
    // 0.1 seconds at 90 beats a minute is 0.15 of a beat, which would otherwise round to a loop of
    // no beats.
    EXPECT_EQ(qFromLittleEndian<quint32>(chunk.constData() + 20), 1u);
}

TEST(AcidChunk, OddLengthFileGetsAPadByte) {
    test::ScratchDir dir;
    QFile file(dir.file("odd.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Twelve bytes of header and seven more make 19, an odd length, while RIFF chunks must start
    // at even offsets.
    file.write(QByteArray("RIFF\x0f\x00\x00\x00WAVEabcdefg", 19));
    file.close();
    ASSERT_TRUE(appendAcidChunk(dir.file("odd.wav"), acidChunk(100, 1, std::nullopt)));
    const QByteArray bytes = fileBytes(dir.file("odd.wav"));
    EXPECT_EQ(bytes.size(), 19 + 1 + 32);
    EXPECT_EQ(bytes.at(19), '\0');
    EXPECT_EQ(bytes.mid(20, 4), "acid");
    // The new size comes from the file's real length, 52 - 8 = 44, and not from adding to the 15
    // that stood in the header.
    EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), 52u - 8u);
}

TEST(AcidChunk, NotAWaveFileIsLeftAlone) {
    test::ScratchDir dir;
    QFile file(dir.file("x.wav"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("FORM....AIFF");
    file.close();
    // The file starts with FORM instead of RIFF, so the call reports false and must not have
    // written a byte.
    EXPECT_FALSE(appendAcidChunk(dir.file("x.wav"), acidChunk(100, 1, std::nullopt)));
    EXPECT_EQ(fileBytes(dir.file("x.wav")), "FORM....AIFF");
}

// Takes every second sample, which is the left channel only because the exports are interleaved
// stereo.
std::vector<float> leftChannel(const test::SndfileProbe& probe) {
    std::vector<float> left;
    for (std::size_t i = 0; i < probe.samples.size(); i += 2) left.push_back(probe.samples[i]);
    return left;
}

TEST(ExportWriter, FadesStartAndEndOnSilence) {
    const Recording clip = test::makeConstantClip("flat.caf", 48'000, 0.5f);
    test::ScratchDir dir;
    writeExport(clip, ExportFormat::wav, dir.file("f.wav"), nullptr, ExportQuality::studio, 1.0f);
    const auto left = leftChannel(*test::probeWithSndfile(dir.file("f.wav")));
    ASSERT_EQ(left.size(), 48'000u);
    EXPECT_EQ(left.front(), 0.0f);
    EXPECT_EQ(left.back(), 0.0f);
    // A fade lasts 144 frames, or 3 ms at 48,000. Half way, at frame 72, the level is half of 0.5,
    // and at frame 144 it is full. The fade at the end mirrors this, counted back from the last
    // frame.
    EXPECT_NEAR(left[72], 0.25f, 1e-4);
    EXPECT_NEAR(left[144], 0.5f, 1e-4);
    EXPECT_NEAR(left[48'000 - 1 - 72], 0.25f, 1e-4);
    EXPECT_NEAR(left[24'000], 0.5f, 1e-4);
}

TEST(ExportWriter, ShortRegionHasNoFades) {
    // 288 frames are exactly two fades of 144. A region that short would be nothing but fade, so
    // it keeps its level from the first sample to the last.
    const Recording clip = test::makeConstantClip("short.caf", 288, 0.5f);
    test::ScratchDir dir;
    writeExport(clip, ExportFormat::wav, dir.file("s.wav"), nullptr, ExportQuality::studio, 1.0f);
    const auto left = leftChannel(*test::probeWithSndfile(dir.file("s.wav")));
    ASSERT_EQ(left.size(), 288u);
    for (const float sample : left) EXPECT_NEAR(sample, 0.5f, 1e-4);
}

TEST(ExportWriter, GainScalesAndClipsInsteadOfWrapping) {
    struct Case {
        float gain;
        float expected;
    };
    // A gain of 1.5 gives 0.75, which fits. A gain of 4 would give 2.0, which must stop at full
    // scale; wrapped around as an integer it would come out with a quite different value.
    for (const auto& c : {Case{1.5f, 0.75f}, Case{4.0f, 1.0f}}) {
        const Recording clip = test::makeConstantClip("gain.caf", 4'800, 0.5f);
        test::ScratchDir dir;
        writeExport(clip, ExportFormat::wav, dir.file("g.wav"), nullptr, ExportQuality::standard, c.gain);
        const auto left = leftChannel(*test::probeWithSndfile(dir.file("g.wav")));
        // Frame 2,400 is the middle of the clip, far from both fades. The tolerance covers the
        // 16-bit maximum, which lies just below 1.0.
        EXPECT_NEAR(left[2'400], c.expected, 1e-3);
    }
}

TEST(ExportWriter, ReplacesAnExistingDestination) {
    const Recording clip = test::makeSineClip("replace.caf", 0.5);
    test::ScratchDir dir;
    QFile old(dir.file("r.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    writeExport(clip, ExportFormat::wav, dir.file("r.wav"), nullptr, ExportQuality::standard, 1.0f);
    // Half a second at 48,000 gives 24,000 frames, so the new audio has taken the place of the old
    // bytes.
    EXPECT_EQ(test::probeWithSndfile(dir.file("r.wav"))->frames, 24'000);
}

TEST(ExportWriter, CancelledExportKeepsTheOldFileAndLeavesNoTemporary) {
    for (const ExportFormat format : allExportFormats) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const Recording clip = test::makeSineClip("cancel.caf", 0.5);
        test::ScratchDir dir;
        const QString destination = dir.file("c." + rawValue(format));
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        std::stop_source stop;
        // The stop is requested before the export starts, so the outcome does not depend on
        // timing.
        stop.request_stop();
        EXPECT_THROW(writeExport(clip, format, destination, nullptr, ExportQuality::standard, 1.0f, stop.get_token()),
                     ExportCancelled);
        // The old contents survive only if the exporter leaves the destination untouched until the
        // new file is complete.
        EXPECT_EQ(fileBytes(destination), "old");
        EXPECT_EQ(folderEntries(dir.path()), QStringList{"c." + rawValue(format)});
    }
}

// Runs the call and gives the reason of its failure as text. An empty text means that nothing was
// thrown, so tests that expect a failure must check for a text.
QString failureText(const std::function<void()>& run) {
    try {
        run();
    } catch (const CaptureError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST(ExportWriter, EmptyRegionFails) {
    Recording clip = test::makeSineClip("empty-region.caf", 0.5);
    // Equal bounds keep no frames. The export has to refuse this before it creates any file, as
    // the empty folder shows.
    clip.inF = 0.5;
    clip.outF = 0.5;
    test::ScratchDir dir;
    const QString text = failureText(
        [&] { writeExport(clip, ExportFormat::wav, dir.file("e.wav"), nullptr, ExportQuality::standard, 1.0f); });
    EXPECT_EQ(text, "export failed: empty region");
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
}

TEST(ExportWriter, BadMastersFailWithoutLeavingFiles) {
    // Called for the master it leaves in the recordings folder; the first bytes of that file
    // become the cut-off header below.
    test::makeSineClip("whole.caf", 1.0);
    const QString folder = test::recordingsFolder();
    QFile::remove(folder + "/zero.caf");
    // Opening for writing creates the file, and the temporary object closes it at once, which
    // leaves it with zero bytes. The removal before it clears what an earlier run may have left.
    QFile(folder + "/zero.caf").open(QIODevice::WriteOnly);
    {
        // A header cut off inside its chunks: no audio can be read.
        QFile whole(folder + "/whole.caf");
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        QFile cut(folder + "/header-only.caf");
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(20));
    }
    {
        QFile junk(folder + "/junk.caf");
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4'096, 'x'));
    }
    for (const char* master : {"missing.caf", "zero.caf", "header-only.caf", "junk.caf"}) {
        for (const ExportFormat format : allExportFormats) {
            SCOPED_TRACE(std::string(master) + " " + rawValue(format).toStdString());
            Recording clip = test::makeSineClip("unused.caf", 0.1);
            // Everything else in the clip stays valid, so the failure can only come from the
            // master.
            clip.masterFile = master;
            test::ScratchDir dir;
            const QString text = failureText(
                [&] { writeExport(clip, format, dir.file("x." + rawValue(format)), nullptr, ExportQuality::standard, 1.0f); });
            EXPECT_TRUE(text.startsWith("sf_open failed")) << text.toStdString();
            EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
        }
    }
}

TEST(ExportWriter, MasterShorterThanTheClipFails) {
    Recording truncated = test::makeSineClip("truncated.caf", 2.0);
    QFile master(test::recordingsFolder() + "/truncated.caf");
    // Half of the bytes go, while the header still promises the full two seconds.
    ASSERT_TRUE(master.resize(master.size() / 2));
    Recording shorter = test::makeSineClip("shorter.caf", 1.0);
    // Here the master is a sound file of one second and only the clip claims two, so opening it
    // succeeds and the length has to be compared with the clip's.
    shorter.duration = 2.0;
    for (const Recording& clip : {truncated, shorter}) {
        for (const ExportFormat format : allExportFormats) {
            SCOPED_TRACE(clip.masterFile.toStdString() + " " + rawValue(format).toStdString());
            test::ScratchDir dir;
            const QString text = failureText(
                [&] { writeExport(clip, format, dir.file("t." + rawValue(format)), nullptr, ExportQuality::standard, 1.0f); });
            // libsndfile refuses a CAF whose data chunk overruns the file; a master that merely holds
            // less than the clip is caught by the writer.
            EXPECT_TRUE(text == "export failed: the master file is shorter than the clip" ||
                        (clip.masterFile == "truncated.caf" && text.startsWith("sf_open failed")))
                << text.toStdString();
            EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
        }
    }
}

// A master whose audio would make a PCM file beyond the 32-bit sizes of WAV and AIFF: a mono float CAF
// whose data chunk fills a sparse 5 GB file.
QString makeHugeMaster() {
    const QString path = test::recordingsFolder() + "/huge.caf";
    SF_INFO info{};
    info.samplerate = 48'000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    const float silence[16] = {};
    // A few real frames let libsndfile write a valid header, which is then patched instead of
    // being built by hand.
    sf_writef_float(file, silence, 16);
    sf_close(file);
    QFile caf(path);
    caf.open(QIODevice::ReadWrite);
    const QByteArray bytes = caf.readAll();
    // In a CAF the chunk's name takes four bytes and its big-endian size the next eight, so the
    // content starts at data + 12 and the size must count from there to the end of the file.
    const qsizetype data = bytes.indexOf("data");
    const qint64 length = 5LL * 1024 * 1024 * 1024;
    QByteArray size(8, '\0');
    qToBigEndian<qint64>(length - (data + 12), size.data());
    caf.seek(data + 4);
    caf.write(size);
    // Growing the file this way writes no audio: file systems with sparse files give it the length
    // without using the space, and the gap reads as silence.
    caf.resize(length);
    return path;
}

TEST(ExportWriter, PcmBeyondFourGigabytesIsAnErrorNotAWrappedSize) {
    // At four bytes a frame the master holds about 1.34 billion frames. As 24-bit stereo they
    // would need about 8 GB, twice what a 32-bit size can state.
    makeHugeMaster();
    Recording clip = test::makeSineClip("unused.caf", 0.1);
    clip.masterFile = "huge.caf";
    for (const ExportFormat format : {ExportFormat::wav, ExportFormat::aiff}) {
        test::ScratchDir dir;
        const QString text = failureText(
            [&] { writeExport(clip, format, dir.file("h." + rawValue(format)), nullptr, ExportQuality::studio, 1.0f); });
        // The failure must name the size limit and come with an empty folder, so the check belongs
        // before the writing and not after gigabytes of output.
        EXPECT_TRUE(text.startsWith("export failed: the file would be larger than")) << text.toStdString();
        EXPECT_TRUE(folderEntries(dir.path()).isEmpty());
    }
    // The other tests share the recordings folder, so the huge master must not stay in it.
    QFile::remove(test::recordingsFolder() + "/huge.caf");
}

TEST(ExportWriter, PcmSizeLimit) {
    // A stereo frame takes four bytes at 16 bits and six at 24. 1,073,741,824 * 4 is exactly 2^32,
    // one more than 32 bits can hold, while 1,073,000,000 * 4 stays below. At 24 bits, 715,000,000
    // frames need 4.290 billion bytes and fit; 716,000,000 need 4.296 billion and do not.
    EXPECT_TRUE(pcmFileFits(1'073'000'000, 16));
    EXPECT_FALSE(pcmFileFits(1'073'741'824, 16));
    EXPECT_TRUE(pcmFileFits(715'000'000, 24));
    EXPECT_FALSE(pcmFileFits(716'000'000, 24));
}

// A small file system of our own, or none when this process may not mount (not root, no privilege).
class ScratchMount final {
public:
    explicit ScratchMount(const char* options, unsigned long flags = 0) {
        // A refused mount is remembered and not thrown, so that the tests can skip themselves.
        // They must ask mounted() first, or they would export into an ordinary folder.
        mounted_ = ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", flags, options) == 0;
    }
    ~ScratchMount() {
        // The destructor's body runs before the members are destroyed, so the file system is
        // detached before dir_ goes.
        if (mounted_) ::umount(QFile::encodeName(dir_.path()).constData());
    }
    bool mounted() const { return mounted_; }
    QString file(const QString& name) const { return dir_.file(name); }
    QString path() const { return dir_.path(); }

private:
    test::ScratchDir dir_;
    bool mounted_ = false;
};

// Every format's export into `place` fails with a reason and leaves no file, not even a temporary one.
void expectEveryFormatFailsCleanly(const ScratchMount& place, const Recording& clip, const QString& stem) {
    for (const ExportFormat format : allExportFormats) {
        SCOPED_TRACE(rawValue(format).toStdString());
        const QString text = failureText(
            [&] { writeExport(clip, format, place.file(stem + "." + rawValue(format)), nullptr, ExportQuality::standard, 1.0f); });
        // The wording is left open because the reason depends on the format and on the step that
        // fails; what counts is that there is one.
        EXPECT_FALSE(text.isEmpty());
        EXPECT_TRUE(folderEntries(place.path()).isEmpty()) << folderEntries(place.path()).join(", ").toStdString();
    }
}

TEST(ExportWriter, FullDiskFailsAndLeavesNothingBehind) {
    ScratchMount disk("size=128k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
    // 128 KiB over ten seconds is about 105 kbit/s. PCM needs far more, and the lossy formats fill
    // the disk as long as they write at a higher rate; a shorter clip would let them fit and break
    // this test.
    expectEveryFormatFailsCleanly(disk, test::makeNoiseClip("noise.caf", 10.0), "full");
}

TEST(ExportWriter, ReadOnlyFolderFailsAndLeavesNothingBehind) {
    // Nothing can be created here, so the export fails at its start, where a full disk fails in
    // the middle of writing.
    ScratchMount folder("size=1m", MS_RDONLY);
    if (!folder.mounted()) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    expectEveryFormatFailsCleanly(folder, test::makeSineClip("ro.caf", 0.5), "ro");
}

TEST(KeptFrames, PlacesTheRegionInTheMaster) {
    struct Case {
        const char* name;
        double duration, inF, outF, cropStart;
        std::optional<double> fullTake;
        std::int64_t frames;
        KeptFrames expected;
    };
    // Results are the first frame and the end frame. With a full take the master covers 20 seconds
    // in 960,000 frames, and the clip starts 5 seconds in: trimmed to its second half it runs from
    // 5 + 0.5 * 10 = 10 to 15 seconds, frames 480,000 to 720,000. Without a duration the fractions
    // apply to the frames directly. Bounds outside the clip are held to its ends, and half of 3
    // frames, 1.5, becomes 2.
    const Case cases[] = {
        {"plain", 10, 0.25, 0.75, 0, std::nullopt, 480'000, {120'000, 360'000}},
        {"pending crop", 10, 0, 1, 5, 20.0, 960'000, {240'000, 720'000}},
        {"pending crop, trimmed", 10, 0.5, 1, 5, 20.0, 960'000, {480'000, 720'000}},
        {"no duration", 0, 0.25, 0.5, 0, std::nullopt, 100, {25, 50}},
        {"beyond the ends", 10, -0.5, 1.5, 0, std::nullopt, 100, {0, 100}},
        {"half rounds away from zero", 10, 0.5, 1, 0, std::nullopt, 3, {2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip;
        clip.duration = c.duration;
        clip.inF = c.inF;
        clip.outF = c.outF;
        clip.cropStart = c.cropStart;
        if (c.fullTake) {
            clip.fullTake = FullTake{};
            clip.fullTake->duration = *c.fullTake;
        }
        EXPECT_EQ(keptFrames(clip, c.frames), c.expected);
    }
}

TEST(ExportWriter, StudioRateAndKeyText) {
    // The master's rate is kept as it is, capped at 96,000, and replaced by 48,000 when it is
    // unknown and given as 0.
    EXPECT_EQ(studioSampleRate(44'100), 44'100);
    EXPECT_EQ(studioSampleRate(192'000), 96'000);
    EXPECT_EQ(studioSampleRate(0), 48'000);
    EXPECT_EQ(mp3KeyText(QString::fromUtf8("A♯ minor")), "A#m");
    // Flats turn into the sharp of the same pitch. A major key is the bare note, and only minor
    // adds a letter.
    EXPECT_EQ(mp3KeyText(QString::fromUtf8("E♭ major")), "D#");
    EXPECT_EQ(mp3KeyText(QStringLiteral("C major")), "C");
}

}  // namespace
}  // namespace kiv
