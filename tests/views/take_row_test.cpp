/*
 * Checks the source and timer texts of a take by filling in AppTake fields and passing them to
 * TakeRow; the current time is an argument, so the results don't depend on the clock.
 */
#include "views/models/take_row.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

TEST(TakeRow, SourceTexts) {
    struct Case { AppTake take; QString text; };
    AppTake song;
    song.withSong = true;
    AppTake macWithMic;
    macWithMic.micUsed = true;
    AppTake appWithMic;
    appWithMic.source = SourceChoice::app("org.example.player", "Player");
    appWithMic.micUsed = true;
    appWithMic.micDeviceName = "Desk mic";
    AppTake micOnly;
    micOnly.inputOnly = true;
    micOnly.micDeviceName = "Desk mic";
    // Without a device name the microphone reads "Mic", whether alone or after the source.
    AppTake unnamedMicOnly;
    unnamedMicOnly.inputOnly = true;
    const Case cases[] = {{song, "Ivo Marlen – Salt and Glass"}, {macWithMic, "All Mac audio + Mic"},
                          {appWithMic, "Player + Desk mic"}, {micOnly, "Desk mic"}, {unnamedMicOnly, "Mic"},
                          {AppTake{}, "All Mac audio"}};
    for (const Case& c : cases) EXPECT_EQ(TakeRow::sourceText(c.take), c.text);
}

TEST(TakeRow, TimerText) {
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    AppTake take;
    take.accumulated = 61.5;
    EXPECT_EQ(TakeRow::timerText(take, now), "0:00");  // no audio yet
    take.audioStarted = true;
    // The running stretch adds to the accumulated time: 61.5 + 10 = 71.5 seconds, cut to 1:11, not
    // rounded up.
    take.resumedAt = now.addSecs(-10);
    EXPECT_EQ(TakeRow::timerText(take, now), "1:11");
    // Freezing leaves out the ten seconds since resumedAt, though it is still set: 61.5 seconds
    // gives 1:01.
    take.frozen = true;
    EXPECT_EQ(TakeRow::timerText(take, now), "1:01");
    AppTake song;
    song.withSong = true;
    song.audioStarted = true;
    song.resumedAt = now.addSecs(-3);
    EXPECT_EQ(TakeRow::timerText(song, now), "0:03 of 0:16");
}

}  // namespace
}  // namespace kiv
