// kiv-analyze's chords stage on the committed render, through the real tool.
#include "analysis/chord_naming.h"
#include "support/build_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#ifdef KIV_ANALYZE_PATH

namespace kiv {
namespace {

TEST(KivAnalyzeChords, KeyAndChordsOfTheCommittedRender) {
    QProcess tool;
    tool.start(kiv::test::buildPath(KIV_ANALYZE_PATH),
               {kiv::test::sourcePath("tests/chord/fixtures/c-am-f-g-100bpm.ogg")});
    ASSERT_TRUE(tool.waitForFinished(120000));
    EXPECT_EQ(tool.exitCode(), 0);
    // Output that is not one JSON document parses to an empty object, so stray text on standard
    // output fails the key check below.
    const QJsonObject line = QJsonDocument::fromJson(tool.readAllStandardOutput().trimmed()).object();
    EXPECT_EQ(line[QStringLiteral("key")].toString(), QStringLiteral("C major"));
    EXPECT_TRUE(line.contains(QStringLiteral("keyAlt")));
    // A missing or non-numeric time reads as -1, so this also checks that the time is there.
    EXPECT_GE(line[QStringLiteral("seconds")].toObject()[QStringLiteral("chords")].toDouble(-1), 0);
    const QJsonArray chords = line[QStringLiteral("chords")].toArray();
    ASSERT_FALSE(chords.isEmpty());
    QStringList triads;
    double previousEnd = 0;
    for (const QJsonValue& value : chords) {
        const QJsonObject chord = value.toObject();
        const QString triad = triadName(chord[QStringLiteral("name")].toString());
        // Neighbours with the same triad count once: G followed by G/B adds a single G.
        if (triads.isEmpty() || triads.back() != triad) triads.append(triad);
        // Gaps between chords pass, overlaps beyond rounding fail.
        EXPECT_GE(chord[QStringLiteral("start")].toDouble(), previousEnd - 1e-9);
        EXPECT_GT(chord[QStringLiteral("end")].toDouble(), chord[QStringLiteral("start")].toDouble());
        // An absent voicing reads as undefined, which is neither array nor null, so the key must
        // be written even without a voicing.
        EXPECT_TRUE(chord[QStringLiteral("voicing")].isArray() || chord[QStringLiteral("voicing")].isNull());
        previousEnd = chord[QStringLiteral("end")].toDouble();
    }
    EXPECT_EQ(triads, (QStringList{"C", "Am", "F", "G", "C", "Am", "F", "G", "C"}));
}

}  // namespace
}  // namespace kiv

#endif
