/*
 * Pins down the texts made from a clip's title, key and tempo: export file names, key labels,
 * default titles and tempo labels. An export name starts from the cleaned title and gains the key
 * and tempo only where the title does not already state them. Its length is limited in UTF-8
 * bytes, and the title gives way before the suffix does.
 */
#include "library/recording.h"
#include "library_test_clips.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

Recording named(const QString& title, std::optional<QString> key, std::optional<std::int64_t> bpm) {
    Recording clip = test::plainClip(title);
    clip.key = std::move(key);
    clip.bpm = bpm;
    return clip;
}

QString u(const char16_t* text) { return QString::fromUtf16(text); }

TEST(ClipNames, ExportBaseName) {
    struct Case { QString title; std::optional<QString> key; std::optional<std::int64_t> bpm; QString name; };
    // A key counts as stated in any spelling of the same pitch: "f#" covers G♭ major. The mode
    // matters, so "in cm" still gets Cmaj, while "in c" does not. Leading dots and outer blanks
    // go, and a title with nothing left becomes "Clip".
    const Case cases[] = {
        {"Groove", u(u"B♭ minor"), 98, "Groove - A#min 98 bpm"},
        {"Loop in Am", "A minor", 120, "Loop in Am - 120 bpm"},
        {"Groove 98 BPM", "C major", 98, "Groove 98 BPM - Cmaj"},
        {"Bbmin sketch", u(u"B♭ minor"), std::nullopt, "Bbmin sketch"},
        {"..Jam: take 2/3", std::nullopt, std::nullopt, "Jam- take 2-3"},
        {"riff f#m", u(u"F♯ minor"), std::nullopt, "riff f#m"},
        {"riff f# here", u(u"G♭ major"), std::nullopt, "riff f# here"},
        {"in c", "C major", std::nullopt, "in c"},
        {"in cm", "C major", std::nullopt, "in cm - Cmaj"},
        {"at 120 Bpm", "C major", 120, "at 120 Bpm - Cmaj"},
        {"", std::nullopt, std::nullopt, "Clip"},
        {" . . ", std::nullopt, 90, "Clip - 90 bpm"},
        {"\tTrim me  ", "C", std::nullopt, "Trim me"},
        {QString("nul") + QChar(0) + "line\nbell\x07", std::nullopt, std::nullopt, "nul-line-bell-"},
        {u(u"Café\u00A0"), std::nullopt, std::nullopt, u(u"Café")},
        // Format characters would make the name read otherwise than it is.
        {u(u"A\u202Etxt.exe"), std::nullopt, 90, "A-txt.exe - 90 bpm"},
        {u(u"\u2066Song\u2069 mix"), std::nullopt, std::nullopt, "-Song- mix"},
        {u(u"Zero\u200Bwidth\uFEFF"), std::nullopt, std::nullopt, "Zero-width-"},
        {u(u"Tag\U000E0001 \U0001F600"), std::nullopt, std::nullopt, u(u"Tag- \U0001F600")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(named(c.title, c.key, c.bpm).exportBaseName(), c.name);
    }
}

TEST(ClipNames, ExportBaseNameKeepsWithin200Bytes) {
    const QString name = named(QString(250, 'x'), "A minor", 120).exportBaseName();
    // The suffix takes 15 bytes, which leaves 185 of the 200 for the title.
    EXPECT_EQ(name, QString(185, 'x') + " - Amin 120 bpm");
    EXPECT_EQ(name.toUtf8().size(), 200);
    // Multi-byte characters straddling the limit go whole.
    const QString euros = named(QString(100, QChar(0x20AC)), std::nullopt, std::nullopt).exportBaseName();
    // The euro sign takes three bytes: 66 of them make 198, and one more would make 201.
    EXPECT_EQ(euros, QString(66, QChar(0x20AC)));
    // A letter with many combining marks is one character and is never cut below one.
    const QString heavy = "a" + QString(150, QChar(0x0301));
    // The first character alone takes 1 + 150 * 2 = 301 bytes. It stays whole although it breaks
    // the limit, and only the "b" after it is dropped.
    EXPECT_EQ(named(heavy + "b", std::nullopt, 120).exportBaseName(), heavy + " - 120 bpm");
    const QString emoji = QString::fromUtf16(u"😀").repeated(60);
    // Each emoji is four bytes and two UTF-16 units, so 50 fill the 200 bytes exactly and no
    // surrogate pair is split.
    EXPECT_EQ(named(emoji, std::nullopt, std::nullopt).exportBaseName(), QString::fromUtf16(u"😀").repeated(50));
}

TEST(ClipNames, ExportKeyLabel) {
    EXPECT_EQ(named("x", u(u"B♭ minor"), {}).exportKeyLabel(), "A#min");
    EXPECT_EQ(named("x", u(u"F♯ major"), {}).exportKeyLabel(), "F#maj");
    EXPECT_EQ(named("x", "C major", {}).exportKeyLabel(), "Cmaj");
    // Without the space between tonic and mode the key is not recognised, and there is no label
    // rather than a guess.
    EXPECT_EQ(named("x", "Cmajor", {}).exportKeyLabel(), std::nullopt);
    EXPECT_EQ(named("x", std::nullopt, {}).exportKeyLabel(), std::nullopt);
}

TEST(ClipNames, NextDefaultTitle) {
    std::vector<Recording> clips{test::plainClip("Clip 1"), test::plainClip("Clip 7"), test::plainClip("Clip 7b"),
                                 test::plainClip("Clip 03"), test::plainClip("clip 9"),
                                 test::plainClip("Clip 99999999999999999999")};
    // The highest number in use is 7, so gaps below it are not filled. "Clip 7b", the lower-case
    // "clip 9" and the number too large for an integer do not count.
    EXPECT_EQ(Recording::nextDefaultTitle(clips), "Clip 8");
    EXPECT_EQ(Recording::nextDefaultTitle({}), "Clip 1");
}

TEST(ClipNames, BpmLabel) {
    Recording clip = named("x", std::nullopt, 120);
    // A tempo shows only once the clip is analyzed; after that a missing tempo shows as a dash,
    // not as an empty text.
    EXPECT_EQ(clip.bpmLabel(), "");
    clip.analyzed = true;
    EXPECT_EQ(clip.bpmLabel(), "120 BPM");
    clip.bpm.reset();
    EXPECT_EQ(clip.bpmLabel(), u(u"—"));
}

}  // namespace
}  // namespace kiv
