/*
 * Builds Recording values for the library tests. plainClip() fills the basic members and
 * fullClip() starts from it, so a change to the first reaches both. Each call draws a new random
 * id and names the master file after it, so two calls never give equal clips; to compare, keep the
 * clip that was saved.
 */
#pragma once

#include "library/recording.h"

#include <QDateTime>
#include <QUuid>

namespace kiv::test {

// A plain clip as a fresh take would be recorded.
inline Recording plainClip(const QString& title = QStringLiteral("Clip 1"), qint64 createdSeconds = 1714572187) {
    Recording clip;
    clip.id = QUuid::createUuid();
    clip.title = title;
    // Whole seconds in UTC, because stored dates with fractions are rejected on load. The default
    // is 2024-05-01T14:03:07Z.
    clip.createdAt = QDateTime::fromSecsSinceEpoch(createdSeconds, Qt::UTC);
    clip.duration = 12.5;
    clip.silenceStart = 0.02;
    clip.silenceEnd = 0.05;
    clip.inF = 0.02;
    clip.outF = 0.95;
    clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".caf");
    return clip;
}

// A clip with every optional member filled in.
inline Recording fullClip() {
    // Quotes, backslash and tab need escaping in JSON, and the last character lies outside the
    // 16-bit range, so QString holds it as a surrogate pair.
    Recording clip = plainClip(QStringLiteral("Groove \"ünïcode\" / \\ \t 𝄞"));
    clip.sourceName = QStringLiteral("Music");
    clip.sourceBundleID = QStringLiteral("com.apple.Music");
    clip.micUsed = true;
    clip.micName = QStringLiteral("USB Mic");
    clip.inputOnly = true;
    clip.key = QString::fromUtf16(u"E♭ major");
    clip.keyAlt = QStringLiteral("C minor");
    clip.bpm = 98;
    clip.tempo = 98.123456789;
    clip.firstBeat = 0.1234;
    clip.barPhase = 3;
    clip.keyPicked = true;
    clip.bpmAlt = 196;
    clip.tempoAlt = 196.24691357;
    clip.firstBeatAlt = 0.07;
    clip.barPhaseAlt = 1;
    clip.bpmPicked = true;
    clip.chords = {{QString::fromUtf16(u"E♭"), 0.1, 2.0, std::vector<int>{51, 55, 58}},
                   {QString::fromUtf16(u"A♭m7"), 2.0, 4.25, std::nullopt}};
    clip.cropStart = 1.5;
    clip.cropEnd = 14.0;
    // This chord has an empty note list, while A♭m7 above has none at all; the two must stay
    // distinct when saved.
    clip.fullTake = FullTake{20, 0.01, 0.02, 0.5, 2, {{QStringLiteral("Cm"), 0, 1, std::vector<int>{}}}, 0.25, 0, 25};
    clip.analyzed = true;
    clip.analysisVersion = 26;
    clip.peaksFile = QStringLiteral("X.peaks");
    clip.masterPeak = 0.8912509f;
    clip.fromFile = true;
    clip.labelKey = QStringLiteral("Eb");
    clip.labelBPM = 98;
    clip.labelKeyEitherMode = true;
    clip.labelBPMGuess = 97;
    return clip;
}

}  // namespace kiv::test
