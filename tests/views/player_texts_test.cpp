/*
 * Pins the wording around the player: the timer, key and tempo readings, transport buttons, tips
 * and notes. Each test passes plain state, such as a recording or an export wait, and compares the
 * finished strings, so a change of wording has to be made here too. Waits take two steps: they are
 * first reduced to words and a percentage, from which the titles and values of both buttons are
 * then built.
 */
#include "views/texts/player_texts.h"

#include "analysis/key_names.h"

#include <gtest/gtest.h>

namespace kiv::test {
namespace {

using PlayerTexts::StatPart;

TEST(PlayerTexts, TimerShowsThePlayheadOrTheKeptLength) {
    Recording clip;
    // The handles keep 0.25 … 0.75 of 10000 seconds, so the kept part is 5000 seconds long, shown
    // as 83:20. Minutes run on past 60 without an hours field.
    clip.duration = 10000;
    clip.inF = 0.25;
    clip.outF = 0.75;
    struct Case { bool active; double position; QString main; QString fraction; };
    // Positions count from the start of the kept part, and an inactive player ignores them. The
    // reading is rounded to tenths before it is split: 3599.96 becomes 3600.0 and carries into the
    // minutes, where splitting first could show 59:59 beside a full second.
    const Case cases[] = {
        {false, 3.0, "83:20", ".0"},  // not playing: the kept length
        {true, 0.0, "0:00", ".0"},    // playing from the start of the kept part
        {true, 65.34, "1:05", ".3"},
        {true, 3599.96, "60:00", ".0"},
        // A chord that begins before the start handle or ends after the end handle: the reading stays
        // within the kept part.
        {true, -0.4, "0:00", ".0"},
        {true, 5000.7, "83:20", ".0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        const auto [main, fraction] = PlayerTexts::timerParts(PlayerTexts::timerSeconds(clip, c.active, c.position));
        EXPECT_EQ(main, c.main);
        EXPECT_EQ(fraction, c.fraction);
    }
}

TEST(PlayerTexts, KeyDisplayShortensTheMode) {
    struct Case { QString key; QString shown; };
    // Flat keys are respelled as their sharp or natural equals before the mode is shortened, so C
    // flat reads B and E flat reads D sharp. Text without a known mode, or empty text, passes
    // through unchanged.
    const Case cases[] = {
        {"A minor", "A min"},
        {"C major", "C maj"},
        {QString::fromUtf8("C\u266d major"), "B maj"},
        {QString::fromUtf8("E\u266d minor"), QString::fromUtf8("D\u266f min")},
        {"Dorian", "Dorian"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerTexts::keyDisplay(c.key), c.shown) << c.key.toStdString();
}

TEST(PlayerTexts, TempoAlternativeHint) {
    // The first argument is the tempo on offer, the second the one in use. Swapping them still
    // gives a plausible sentence, but with the wrong advice.
    EXPECT_EQ(PlayerTexts::tempoAlternativeHint(60, 120), "Could be half time. Click to use 60 BPM");
    EXPECT_EQ(PlayerTexts::tempoAlternativeHint(120, 60), "Could be double time. Click to use 120 BPM");
}

// One recording's analysis state and the parts expected from it. The order of the parts counts,
// since the whole vectors are compared.
struct StatsCase {
    const char* name;
    bool fromFile;
    bool analyzed;
    std::optional<QString> key;
    std::optional<QString> keyAlt;
    std::optional<std::int64_t> bpm;
    std::optional<std::int64_t> bpmAlt;
    std::vector<StatPart> parts;
};

TEST(PlayerTexts, StatsHoldOnlyThePartsThatApply) {
    const QString dash = QString::fromUtf8("\u2014");
    // The strings after the kind are the shown text, the alternative, the alternative's hint and
    // the unshortened reading. A placeholder has none of them.
    const StatPart listening{StatPart::Kind::listening, {}, {}, {}, {}};
    // Until a clip is analysed its tempo part stays blank, even when the record already holds 98
    // BPM. Once analysed, a missing key or tempo drops its part altogether. The alternative is
    // shortened like the key, but the key hint is built from the full names.
    const StatsCase cases[] = {
        {"take not analysed: an empty tempo, no placeholder", false, false, {}, {}, {}, {},
         {{StatPart::Kind::tempo, "", "", "", ""}}},
        {"file not analysed: two placeholders", true, false, {}, {}, {}, {}, {listening, listening}},
        {"file not analysed with a BPM in its record", true, false, {}, {}, 98, {},
         {listening, listening, {StatPart::Kind::tempo, "", "", "", ""}}},
        {"analysed, key with alternative, tempo with alternative", false, true, "E minor", "G major", 60, 120,
         {{StatPart::Kind::key, "E min", "G maj", keyAlternativeHint("E minor", "G major"), "E minor"},
          {StatPart::Kind::tempo, "60 BPM", "120", "Could be double time. Click to use 120 BPM", ""}}},
        {"analysed flat key reads sharp, unshortened when spoken", false, true, QString::fromUtf8("C\u266d major"), {},
         120, 60,
         {{StatPart::Kind::key, "B maj", "", "", "B major"},
          {StatPart::Kind::tempo, "120 BPM", "60", "Could be half time. Click to use 60 BPM", ""}}},
        {"analysed without a BPM: no tempo reading", false, true, "A minor", {}, {}, {},
         {{StatPart::Kind::key, "A min", "", "", "A minor"}}},
        {"analysed without a key or a BPM: nothing", true, true, {}, {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recording clip;
        clip.fromFile = c.fromFile;
        clip.analyzed = c.analyzed;
        clip.key = c.key;
        clip.keyAlt = c.keyAlt;
        clip.bpm = c.bpm;
        clip.bpmAlt = c.bpmAlt;
        EXPECT_EQ(PlayerTexts::stats(clip), c.parts);
    }
    // The label falls back to a dash without a BPM, so leaving the tempo out is the work of
    // stats() and not of an empty label.
    Recording noBpm;
    noBpm.analyzed = true;
    EXPECT_EQ(noBpm.bpmLabel(), dash);  // what a BPM-less analysed clip would read, were it shown
}

TEST(PlayerTexts, TransportWordsFollowTheExportWait) {
    const QUuid id = QUuid::createUuid();
    // Builds a wait whose only variations are kind, progress and completion. A fixed finishing
    // time keeps the cases independent of the current clock.
    auto wait = [&](ExportWait::Kind kind, double fraction, bool finished = false) {
        ExportWait w{kind, id, "Clip", fraction, {}};
        if (finished) w.finishedAt = QDateTime::fromSecsSinceEpoch(0);
        return std::optional(w);
    };
    struct Case {
        const char* name;
        std::optional<ExportWait> wait;
        bool copyFlash;
        bool saveFlash;
        QString share;
        QString shareValue;
        QString exportTitle;
        QString exportValue;
    };
    // Preparing belongs to the Share button, copying and saving to Export. Percentages are cut,
    // not rounded, so 0.429 reads 42%. The two flashes give way to a running wait, but a finished
    // wait lets them through.
    const Case cases[] = {
        {"no wait", {}, false, false, "Share", "", "Export", ""},
        {"copying", wait(ExportWait::Kind::copying, 0.429), false, false, "Share", "", "Copying", "Copying 42%"},
        {"saving", wait(ExportWait::Kind::saving, 1.0), false, false, "Share", "", "Saving", "Saving 100%"},
        {"preparing", wait(ExportWait::Kind::preparing, 0.42), false, false, "Preparing", "Preparing 42%", "Export", ""},
        {"a drag changes no button", wait(ExportWait::Kind::drag, 0.5), false, false, "Share", "", "Export", ""},
        {"a finished wait counts as none", wait(ExportWait::Kind::copying, 1, true), true, false, "Share", "", "Copied",
         ""},
        {"copy flash", {}, true, false, "Share", "", "Copied", ""},
        {"save flash", {}, false, true, "Share", "", "Saved", ""},
        {"a wait's word before a flash", wait(ExportWait::Kind::saving, 0), true, true, "Share", "", "Saving",
         "Saving 0%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both buttons read from this one result and share its percentage. A button with no word
        // of its own gets an empty value, so a copy at 42% leaves the Share value blank.
        const auto words = PlayerTexts::waitWords(c.wait);
        EXPECT_EQ(PlayerTexts::shareTitle(words), c.share);
        EXPECT_EQ(PlayerTexts::waitValue(words.shareWord, words.percent), c.shareValue);
        EXPECT_EQ(PlayerTexts::exportTitle(words, c.copyFlash, c.saveFlash), c.exportTitle);
        EXPECT_EQ(PlayerTexts::waitValue(words.exportWord, words.percent), c.exportValue);
    }
}

TEST(PlayerTexts, KeysAreNamedAsThisPlatformWritesThem) {
    // The literals hold where the command key is called Ctrl. The shortcut and the export tip have
    // to use the same name for it.
    EXPECT_EQ(PlayerTexts::commandKeyName(), "Ctrl");
    EXPECT_EQ(PlayerTexts::exportShortcut(), "Ctrl+E");
    EXPECT_EQ(PlayerTexts::deleteTip(), "Move to Trash (Backspace)");
    EXPECT_EQ(PlayerTexts::exportTip(), "Copy or save the clip (Ctrl+E)");
}

TEST(PlayerTexts, FreeMoveHint) {
    struct Case { bool grid; bool drag; bool flash; bool freely; std::optional<QString> text; };
    // Either a drag or the flash brings the hint up, provided there is a beat grid. Moving freely
    // changes the wording during a drag.
    const Case cases[] = {
        {true, true, false, false, "Hold Ctrl to move freely"},
        {true, true, false, true, "Moving freely"},
        {true, false, true, false, "Hold Ctrl to move freely"},
        {true, false, false, false, std::nullopt},
        {false, true, false, true, std::nullopt},  // no beat grid: nothing snaps, nothing to say
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlayerTexts::freeMoveText(c.grid, c.drag, c.flash, c.freely), c.text)
            << c.grid << c.drag << c.flash << c.freely;
}

TEST(PlayerTexts, SilentNotes) {
    using Kind = SilentTakeNote::Kind;
    struct Case { SilentTakeNote note; PlayerTexts::SilentNoteTexts texts; };
    // The no-break spaces are part of the expected text: they keep the last words of a line
    // together, and the device name in one piece. An ordinary space looks the same in a failure
    // message but does not compare equal. Only the missing-access note sets the final flag.
    const Case cases[] = {
        {{Kind::silent, {}}, {QString::fromUtf8("Only silence in this\u00a0take"), "", false}},
        {{Kind::silentFile, {}}, {QString::fromUtf8("Only silence in this\u00a0file"), "", false}},
        {{Kind::silentInput, "USB Audio Device"},
         {QString::fromUtf8("Nothing came in from USB\u00a0Audio\u00a0Device"),
          QString::fromUtf8("Check it\u2019s turned up, or pick another input in Source, then record\u00a0again."), false}},
        {{Kind::noAccess, {}},
         {QString::fromUtf8("Allow KIV to record your Mac\u2019s\u00a0audio"),
          QString::fromUtf8("In System Settings, go to Privacy & Security, then Screen & System Audio Recording, and "
                            "turn on\u00a0KIV."),
          true}},
    };
    for (const auto& c : cases) EXPECT_EQ(PlayerTexts::silentNote(c.note), c.texts) << c.texts.title.toStdString();
    // Names the same settings page as the note above, so the two texts should change together.
    EXPECT_EQ(PlayerTexts::settingsButtonHelp(),
              QString::fromUtf8("Open Privacy & Security \u203a Screen & System Audio Recording"));
}

}  // namespace
}  // namespace kiv::test
