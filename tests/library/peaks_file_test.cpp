/*
 * Checks that peaks files survive a write and a read, how bad files and folders are treated, and
 * how peakBuckets() reduces a list of peaks to one maximum per range. The file tests work in a
 * scratch folder, where nullopt from readPeaks() means no usable file and an empty vector means a
 * valid file without values. The bucket tests use no files and pass each range as fractions of the
 * list.
 */
#include "library/peaks_file.h"

#include "support/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kiv {
namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(PeaksFile, RoundTrips) {
    const test::ScratchDir dir;
    const std::vector<float> peaks{0, 0.25f, 1.5f, 1e-7f, 0.999f};
    writePeaks(dir.file("A.peaks"), peaks);
    // Five floats of four bytes each and nothing else: the format has no header.
    EXPECT_EQ(QFile(dir.file("A.peaks")).size(), 20);
    EXPECT_EQ(readPeaks(dir.file("A.peaks")), peaks);
    // The shorter list must replace the file whole, with no old values left at the end.
    writePeaks(dir.file("A.peaks"), std::vector<float>{0.5f});
    EXPECT_EQ(readPeaks(dir.file("A.peaks")), std::vector<float>{0.5f});
}

TEST(PeaksFile, EmptyMalformedAndMissingFiles) {
    const test::ScratchDir dir;
    writeBytes(dir.file("empty.peaks"), {});
    writeBytes(dir.file("six.peaks"), QByteArray(6, '\0'));
    EXPECT_EQ(readPeaks(dir.file("empty.peaks")), std::vector<float>{});
    // Six bytes are not a whole number of four-byte floats, so the file counts as malformed.
    EXPECT_EQ(readPeaks(dir.file("six.peaks")), std::nullopt);
    EXPECT_EQ(readPeaks(dir.file("missing.peaks")), std::nullopt);
}

TEST(PeaksFile, AFolderThatCannotBeWrittenIsAnError) {
    const test::ScratchDir dir;
    // A plain file stands where the folder should be, so the folder cannot be made, whatever the
    // user's permissions.
    QFile inTheWay(dir.file("a file"));
    ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    EXPECT_ANY_THROW(writePeaks(dir.file("a file/A.peaks"), std::vector<float>{1}));
}

// A missing folder is made first (a Peaks folder removed by hand, a take adopted at launch).
TEST(PeaksFile, AMissingFolderIsMade) {
    const test::ScratchDir dir;
    writePeaks(dir.file("no/such/folder/A.peaks"), std::vector<float>{1, 2});
    EXPECT_EQ(readPeaks(dir.file("no/such/folder/A.peaks")), (std::vector<float>{1, 2}));
}

std::vector<float> tenValues() { return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}; }

TEST(PeakBuckets, Quarters) {
    const auto peaks = tenValues();
    const auto quarters = [](std::int64_t i) { return std::pair{i / 4.0, (i + 1) / 4.0}; };
    // Ten values give edges at 2.5, 5 and 7.5, each rounded up to an index. The buckets cover 0 to
    // 2, 3 to 4, 5 to 7 and 8 to 9, and each keeps its largest value.
    EXPECT_EQ(peakBuckets(peaks, 4, quarters), (std::vector<float>{2, 4, 7, 9}));
}

struct RangeCase {
    const char* name;
    double from, to;
    float value;
};
// Each range is given to a single bucket over ten values. In the first case 0.25 × 10 = 2.5 rounds
// up to index 3. Ranges outside 0 to 1 are held to the list's ends.
const RangeCase rangeCases[] = {
    {"empty range takes the value at ceil(from × count)", 0.25, 0.25, 3},
    {"wholly below 0 takes the first value", -2, -1, 0},
    {"wholly above 1 takes the last value", 3, 4, 9},
    {"far outside", -1e300, 1e300, 9},
    {"NaN takes the first value", NAN, NAN, 0},
};

TEST(PeakBuckets, EveryBucketCoversAValue) {
    const auto peaks = tenValues();
    for (const RangeCase& c : rangeCases) {
        SCOPED_TRACE(c.name);
        const auto buckets = peakBuckets(peaks, 1, [&](std::int64_t) { return std::pair{c.from, c.to}; });
        EXPECT_EQ(buckets, std::vector<float>{c.value});
    }
}

TEST(PeakBuckets, NoBucketsOrNoPeaks) {
    const auto whole = [](std::int64_t) { return std::pair{0.0, 1.0}; };
    EXPECT_TRUE(peakBuckets(tenValues(), 0, whole).empty());
    // With no peaks the number of buckets is still honoured, filled with zeros.
    EXPECT_EQ(peakBuckets({}, 3, whole), (std::vector<float>{0, 0, 0}));
}

}  // namespace
}  // namespace kiv
