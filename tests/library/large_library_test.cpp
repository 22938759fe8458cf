// Libraries large enough to be written and read in pieces on several threads.
#include "library/json/json_error.h"
#include "library/library_json.h"
#include "library/library_store.h"
#include "library_test_clips.h"
#include "support/temp_home.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace kiv {
namespace {

std::vector<Recording> largeLibrary(int count) {
    std::vector<Recording> clips;
    const QString names[] = {QStringLiteral("C"), QString::fromUtf16(u"E♭m7"), QStringLiteral("G7"), QStringLiteral("Am")};
    for (int i = 0; i < count; ++i) {
        Recording clip = i % 50 == 7 ? test::fullClip() : test::plainClip(QStringLiteral("Take %1").arg(i), 1714572187 + i * 37 % 1000);
        clip.key = i % 3 == 0 ? std::nullopt : std::optional<QString>(i % 3 == 1 ? "C major" : QString::fromUtf16(u"E♭ major"));
        clip.chords.clear();
        for (int c = 0; c < 40; ++c) {
            const double start = (c * 86 + i % 40) * 512.0 / 22050.0;
            std::optional<std::vector<int>> voicing;
            if (c % 5 != 0) voicing = std::vector<int>{36 + c % 12, 48 + c % 12, 52 + c % 12, 55 + i % 12};
            clip.chords.push_back({names[(c + i) % 4], start, start + 80 * 512.0 / 22050.0, voicing});
        }
        clips.push_back(clip);
    }
    return clips;
}

const std::vector<Recording>& library() {
    static const std::vector<Recording> clips = largeLibrary(700);
    return clips;
}

const QByteArray& libraryText() {
    static const QByteArray text = LibraryJson::encode(library());
    return text;
}

TEST(LargeLibrary, RoundTrip) {
    ASSERT_GT(libraryText().size(), 2 << 20);
    EXPECT_EQ(LibraryJson::decode(libraryText()), library());
}

TEST(LargeLibrary, WrittenInPiecesAsInOne) {
    QByteArray pieces;
    int count = 0;
    LibraryJson::encode(library(), [&](QByteArrayView bytes) { pieces.append(bytes), ++count; }, 4096);
    EXPECT_GT(count, 1);
    EXPECT_EQ(pieces, libraryText());
    // The first clips alone are written as the start of the same text.
    const std::vector<Recording> few(library().begin(), library().begin() + 3);
    const QByteArray small = LibraryJson::encode(few);
    EXPECT_TRUE(libraryText().startsWith(small.left(small.size() - 3)));
    // A small library goes out in pieces of about the size asked for.
    QByteArray smallPieces;
    count = 0;
    LibraryJson::encode(few, [&](QByteArrayView bytes) { smallPieces.append(bytes), ++count; }, 1024);
    EXPECT_GT(count, 3);
    EXPECT_EQ(smallPieces, small);
}

TEST(LargeLibrary, TheFirstFaultIsReportedWhereverItIs) {
    auto numberAfter = [](const QByteArray& text, double where) {
        return text.indexOf("\"start\": ", static_cast<qsizetype>(text.size() * where)) + 9;
    };
    for (const double where : {0.05, 0.5, 0.97}) {
        QByteArray text = libraryText();
        const qsizetype first = numberAfter(text, where);
        text[first] = 'x';
        text[numberAfter(text, std::min(where + 0.3, 0.99))] = 'x';  // a later fault is not the one reported
        SCOPED_TRACE(where);
        try {
            LibraryJson::decode(text);
            ADD_FAILURE() << "decoded a broken text";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.description(), QStringLiteral("expected a number at byte %1").arg(first));
        }
    }
}

TEST(LargeLibrary, TextsLaidOutOtherwise) {
    // One line: no record starts a line.
    QByteArray oneLine = libraryText();
    oneLine.replace('\n', ' ');
    EXPECT_EQ(LibraryJson::decode(oneLine), library());
    // Lines that look like the start of a record inside members we do not know.
    QByteArray decoys = libraryText();
    decoys.replace("\n  {\n    \"analysisVersion\"", "\n  {\n    \"x\": [\n  {}, \"\\n  {\"],\n    \"analysisVersion\"");
    EXPECT_EQ(LibraryJson::decode(decoys), library());
    // Records that end before the last piece would start.
    EXPECT_THROW(LibraryJson::decode(libraryText() + QByteArray(3 << 20, ' ') + "\n  {}"), JsonError);
}

TEST(LargeLibrary, SavedAndLoaded) {
    const test::ScratchDir dir;
    const LibraryStore store(dir.file(QStringLiteral("library.json")));
    store.save(library());
    const std::vector<Recording> loaded = store.load();
    ASSERT_EQ(loaded.size(), library().size());
    for (std::size_t i = 1; i < loaded.size(); ++i) ASSERT_GE(loaded[i - 1].createdAt, loaded[i].createdAt);
    for (const Recording& clip : loaded) {
        const auto original = std::find_if(library().begin(), library().end(),
                                           [&](const Recording& r) { return r.id == clip.id; });
        ASSERT_NE(original, library().end());
        EXPECT_EQ(clip, original->respellingChords(original->key));
    }
    // The list the application keeps holds the same clips in the same order.
    const QList<Recording> list = store.loadList();
    EXPECT_TRUE(std::equal(list.begin(), list.end(), loaded.begin(), loaded.end()));
}

}  // namespace
}  // namespace kiv
