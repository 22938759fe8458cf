#include "platform/files/take_file_writer.h"
#include "support/temp_home.h"
#include "take_file_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace kiv {
namespace {

// Chunk c holds the value c + 1 in every sample, so any frame says which chunk wrote it.
std::vector<float> chunkOf(int index, int frames = 4096) { return std::vector<float>(2 * frames, float(index + 1)); }

TEST(TakeFileWriter, WritesFloatStereoCaf) {
    test::ScratchDir dir;
    const QString path = dir.file("take.caf");
    {
        auto writer = TakeFileWriter::create(path, 44100);
        const std::vector<float> frames = {0.5f, -0.5f, 0.25f, -0.25f};
        const auto written = writer->write(frames.data(), 2);
        EXPECT_EQ(written.frames, 2);
        EXPECT_FALSE(written.error);
    }
    const auto take = test::readTake(path);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->format, SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE);
    EXPECT_EQ(take->sampleRate, 44100);
    EXPECT_EQ(take->channels, 2);
    EXPECT_EQ(take->samples, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
}

QByteArray bytesOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The same frames through libsndfile alone, closed at the end: what the take must equal once closed.
QByteArray writtenBySndfile(const QString& path, const std::vector<std::vector<float>>& chunks) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
    SNDFILE* file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!file) return {};
    for (const auto& chunk : chunks) sf_writef_float(file, chunk.data(), static_cast<sf_count_t>(chunk.size() / 2));
    sf_close(file);
    return bytesOf(path);
}

// While the take grows, its header on disk is the one written when it was made but for the data
// size, which names every frame written so far; once closed, the file is the one libsndfile writes.
TEST(TakeFileWriter, GrowsByItsDataSizeAndClosesAsLibsndfileWrites) {
    test::ScratchDir dir;
    const QString path = dir.file("take.caf");
    std::vector<std::vector<float>> chunks;
    for (int index = 0; index < 5; ++index) {
        auto chunk = chunkOf(index, 960 + 7 * index);
        chunk[0] = -2.5f * float(index);  // the peaks differ from chunk to chunk
        chunks.push_back(std::move(chunk));
    }
    auto writer = TakeFileWriter::create(path, 48000);
    const QByteArray made = bytesOf(path);
    ASSERT_FALSE(made.isEmpty());
    std::int64_t frames = 0;
    for (const auto& chunk : chunks) {
        const auto frameCount = static_cast<std::int64_t>(chunk.size() / 2);
        ASSERT_EQ(writer->write(chunk.data(), frameCount).frames, frameCount);
        frames += frameCount;
        const QByteArray now = bytesOf(path);
        ASSERT_EQ(now.size(), made.size() + frames * 8);
        const auto take = test::readTake(path);
        ASSERT_TRUE(take);
        EXPECT_EQ(take->frames(), frames);
        // The data chunk's size is the eight bytes before its edit count, just before the audio.
        const qsizetype size = made.size() - 12;
        EXPECT_EQ(now.left(size), made.left(size)) << "after " << frames << " frames";
        EXPECT_EQ(now.mid(size + 8, 4), made.mid(size + 8, 4));
    }
    writer->close();
    EXPECT_EQ(bytesOf(path), writtenBySndfile(dir.file("reference.caf"), chunks));
}

TEST(TakeFileWriter, ACreateThatFailsThrows) {
    EXPECT_ANY_THROW(TakeFileWriter::create("/nonexistent-folder/take.caf", 48000));
}

// A child writes chunks and reports each completed one over a pipe; it is killed with SIGKILL while
// writing. The file must open and hold every frame of every chunk reported.
TEST(TakeFileWriter, AKilledWriterLeavesAFileThatOpens) {
    test::ScratchDir dir;
    const QString path = dir.file("killed.caf");
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        auto writer = TakeFileWriter::create(path, 48000);
        for (int index = 0;; ++index) {
            const auto chunk = chunkOf(index % 1000);
            if (writer->write(chunk.data(), 4096).error) _exit(2);
            if (write(report[1], &index, sizeof index) != sizeof index) _exit(3);
        }
    }
    close(report[1]);
    int completed = -1;
    for (int index; completed < 200 && read(report[0], &index, sizeof index) == sizeof index;) completed = index;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with " << WEXITSTATUS(status);
    ASSERT_GE(completed, 200);

    const auto take = test::readTake(path);
    ASSERT_TRUE(take) << "the killed take does not open";
    const std::int64_t promised = std::int64_t{completed + 1} * 4096;
    ASSERT_GE(take->frames(), promised);
    std::int64_t wrong = 0;
    for (std::int64_t frame = 0; frame < take->frames(); ++frame) {
        const float expected = float((frame / 4096) % 1000 + 1);
        wrong += take->samples[2 * frame] != expected || take->samples[2 * frame + 1] != expected;
    }
    EXPECT_EQ(wrong, 0);
}

// A folder on a 1 MiB tmpfs; empty when mounting is not allowed here.
class SmallDisk final {
public:
    SmallDisk() {
        if (mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", 0, "size=1m") == 0) mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    QString file(const QString& name) const { return dir_.file(name); }

private:
    test::ScratchDir dir_;
    bool mounted_ = false;
};

TEST(TakeFileWriter, AFullDiskIsReportedAndTheFileStaysWhole) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the full-disk case is not tested";
    const QString path = disk.file("full.caf");
    std::int64_t written = 0;
    std::optional<QString> error;
    {
        auto writer = TakeFileWriter::create(path, 48000);
        for (int index = 0; index < 1000 && !error; ++index) {
            const auto chunk = chunkOf(index);
            const auto result = writer->write(chunk.data(), 4096);
            written += result.frames;
            error = result.error;
        }
    }
    ASSERT_TRUE(error) << "a 1 MiB disk took 32 MiB of audio";
    EXPECT_EQ(*error, "No space left on device");
    const auto take = test::readTake(path);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->frames(), written);
    for (std::int64_t frame = 0; frame < take->frames(); ++frame)
        ASSERT_EQ(take->samples[2 * frame], float(frame / 4096 + 1)) << frame;
}

}  // namespace
}  // namespace kiv
