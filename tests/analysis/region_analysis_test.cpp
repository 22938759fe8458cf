// A clip's tempo and chords read together: the tempo on its own thread beside the chord stages must
// give what reading the tempo first and then the chords with it gives, and a failure of either must
// leave no reading behind.
#include "analysis/region_analysis.h"
#include "support/build_paths.h"

#include "analysis/mono_region_reader.h"
#include "diagnostics/capture_error.h"
#include "platform/ml/bundled_model.h"
#include "test_audio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kiv;

namespace {

const QString fixtures = kiv::test::sourcePath("tests/chord/fixtures/");

// The tempo read first, then the chords with it: the order the readings were made in one after the other.
RegionAnalysis::Outcome inSeries(const RegionAnalysis::Request& request) {
    MonoRegionReader reader(request.path, RegionAnalysis::tempoChunkFrames, request.from, request.to, RegionAnalysis::tempoMaxSeconds);
    const std::vector<float> samples = readAllMono(reader);
    TempoAnalysis::Result tempo =
        TempoAnalysis::resultOf(TempoAnalysis::analyze(samples, reader.rate(), request.hint, request.fileDuration), reader.offset());
    if (request.placeTempo) tempo = request.placeTempo(tempo);
    RegionAnalysis::Outcome outcome;
    outcome.tempo = tempo;
    outcome.chords = ChordAnalysis::analyze(request.path, outcome.tempo, request.keyLabel, request.from, request.to,
                                            ChordAnalysis::chordModel(), request.chordOptions);
    if (!outcome.tempo->tempo && outcome.chords.tempo) outcome.tempo = outcome.chords.tempo;
    return outcome;
}

RegionAnalysis::Request requestFor(const QString& file) {
    RegionAnalysis::Request request;
    request.path = fixtures + file;
    return request;
}

}  // namespace

TEST(RegionAnalysis, GivesWhatTheReadingsInSeriesGive) {
    struct Case {
        const char* name;
        RegionAnalysis::Request request;
    };
    std::vector<Case> cases;
    cases.push_back({"whole render", requestFor("c-am-f-g-100bpm.ogg")});
    {
        RegionAnalysis::Request r = requestFor("c-am-f-g-100bpm.ogg");
        r.from = 0.1;
        r.to = 0.8;
        r.hint = TempoAnalysis::Hint{100, true};
        r.keyLabel = QStringLiteral("A minor");
        r.chordOptions.labelEitherMode = true;
        r.chordOptions.noteThreads = 2;
        cases.push_back({"region with labels", r});
    }
    {
        RegionAnalysis::Request r = requestFor("d-bm-charleston-180bpm.ogg");
        r.chordOptions.wholePiece = true;
        // A caller whose reading has no tempo: the chords find their own, and it is the outcome's.
        r.placeTempo = [](const TempoAnalysis::Result&) { return TempoAnalysis::Result{}; };
        cases.push_back({"tempo from the chords", r});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionAnalysis::Outcome together = RegionAnalysis::analyze(c.request);
        EXPECT_FALSE(together.failure);
        ASSERT_TRUE(together.tempo);
        EXPECT_TRUE(together.tempo->tempo);
        EXPECT_FALSE(together.chords.chords.empty());
        EXPECT_EQ(together, inSeries(c.request));
    }
}

TEST(RegionAnalysis, TheTempoOfAnUntonalRegionIsStillRead) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clicks.wav"));
    test::writeAudio(path, test::clickTrack(120, 12, 44100), 1, 44100);
    RegionAnalysis::Request request;
    request.path = path;
    const RegionAnalysis::Outcome outcome = RegionAnalysis::analyze(request);
    EXPECT_FALSE(outcome.failure);
    ASSERT_TRUE(outcome.tempo && outcome.tempo->tempo);
    EXPECT_NEAR(*outcome.tempo->tempo, 120, 2);
    EXPECT_TRUE(outcome.chords.chords.empty());
    EXPECT_EQ(outcome, inSeries(request));
}

TEST(RegionAnalysis, AFailedReadingLeavesNothing) {
    ml::BundledModel missingModel(QStringLiteral("NoSuchChordModel"), [] { return std::optional<QString>(); });
    struct Case {
        const char* name;
        RegionAnalysis::Request request;
        ml::BundledModel* chordModel;
        QString failure;
        bool chordsFailed;
        bool tempoKept;
    };
    RegionAnalysis::Request unreadable = requestFor("no-such-render.ogg");
    RegionAnalysis::Request tempoThrows = requestFor("c-am-f-g-100bpm.ogg");
    tempoThrows.placeTempo = [](const TempoAnalysis::Result&) -> TempoAnalysis::Result { throw std::runtime_error("bar phase"); };
    RegionAnalysis::Request modelMissing = requestFor("c-am-f-g-100bpm.ogg");
    const std::vector<Case> cases = {
        // Both readings fail on the file; the tempo's failure is the one told, as it is read first.
        {"unreadable file", unreadable, &ChordAnalysis::chordModel(), QString(), false, false},
        // The chords stop where they need the tempo, and what they found by then is dropped.
        {"tempo fails", tempoThrows, &ChordAnalysis::chordModel(), QStringLiteral("bar phase"), false, false},
        {"chord model missing", modelMissing, &missingModel,
         CaptureError(QStringLiteral("NoSuchChordModel.mlmodelc is missing from the app bundle")).description(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RegionAnalysis::Outcome outcome = RegionAnalysis::analyze(c.request, *c.chordModel);
        ASSERT_TRUE(outcome.failure);
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(*outcome.failure, c.failure);
        }
        EXPECT_EQ(outcome.chordsFailed, c.chordsFailed);
        EXPECT_EQ(outcome.chords, ChordAnalysis::Result{});
        EXPECT_EQ(outcome.tempo.has_value(), c.tempoKept);
    }
}
