/*
 * Builds synthetic analysed recordings in memory for benchmarks that need a library of a chosen
 * size. One seeded generator runs through the whole call, supplying titles, dates, durations,
 * keys, tempos and chords, while the remaining analysis fields are constants. The file names are
 * only strings derived from each clip's id; nothing is written to disk.
 */
#pragma once

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "library/recording.h"

#include <QStringList>

#include <random>
#include <vector>

namespace kiv::bench {

// A library of analysed clips with 40 chords each, the same every run.
inline std::vector<Recording> makeLibrary(int count) {
    // Each draw advances this shared state, so adding or removing one changes the values that
    // follow it.
    std::mt19937 random(7);
    const QStringList words{"Groove", "Night", "Loop", "Drive", "Echo", "Velvet", "Sketch", "Bass", "Rain", "Clip"};
    const QStringList qualities{"", "m", "7", "maj7", "m7"};
    std::vector<Recording> clips;
    clips.reserve(count);
    for (int i = 0; i < count; ++i) {
        Recording clip;
        // Not drawn from the seeded generator, so ids and the file names built from them differ
        // between calls.
        clip.id = QUuid::createUuid();
        clip.title = words[random() % words.size()] + u' ' + words[random() % words.size()] + u' ' + QString::number(i);
        clip.createdAt = QDateTime::fromSecsSinceEpoch(1700000000 + static_cast<qint64>(random() % 30000000), Qt::UTC);
        clip.duration = 60 + (random() % 24000) / 100.0;
        clip.sourceName = "Music";
        clip.sourceBundleID = "com.apple.Music";
        clip.silenceStart = 0.0123456789;
        clip.silenceEnd = 0.0234567891;
        clip.inF = clip.silenceStart;
        clip.outF = 1 - clip.silenceEnd;
        const int tonic = static_cast<int>(random() % 12);
        clip.key = keyName(tonic, random() % 2);
        clip.keyAlt = keyName(tonic + 3, random() % 2);
        clip.tempo = 80 + (random() % 8000) / 100.0;
        // Adding 0.5 before truncation rounds to nearest: 127.62 becomes 128.
        clip.bpm = static_cast<std::int64_t>(*clip.tempo + 0.5);
        clip.firstBeat = 0.123456789;
        clip.barPhase = 1;
        clip.analyzed = true;
        clip.analysisVersion = 26;
        clip.masterFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + ".caf";
        clip.peaksFile = clip.id.toString(QUuid::WithoutBraces).toUpper() + ".peaks";
        clip.masterPeak = 0.73456789f;
        for (int c = 0; c < 40; ++c) {
            const double frame = 512.0 / 22050.0;
            // Jitter of 0 to 39 frames stays below the 86-frame step, so starts strictly increase;
            // chord 1 starts between frames 86 and 125, about 2.0 to 2.9 s.
            const double start = (c * 86 + random() % 40) * frame;
            const int root = static_cast<int>(random() % 12);
            // The notes form a major triad over a lower root whatever quality is drawn: root 0
            // gives 36, 48, 52, 55.
            ChordSpan span{defaultNoteNames()[root] + qualities[random() % qualities.size()], start, start + 80 * frame,
                           std::vector<int>{36 + root, 48 + root, 52 + root, 55 + root}};
            clip.chords.push_back(span);
        }
        clips.push_back(clip);
    }
    return clips;
}

}  // namespace kiv::bench
