#include "analysis/chord_analysis.h"

#include "diagnostics/capture_error.h"
#include "ml/bundled_model.h"
#include "support/graph_model_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kiv;

namespace {

// A spectrum that changes from frame to frame, so that every piece of the chord model's run differs.
std::vector<float> varyingSpectrum(std::int64_t frames) {
    std::vector<float> S(std::size_t(frames) * 84);
    for (std::int64_t n = 0; n < 84; ++n)
        for (std::int64_t k = 0; k < frames; ++k)
            S[std::size_t(n * frames + k)] = float((n * 7 + k * 3 + (k / 40) * n) % 23) / 40.0f;
    return S;
}

bool sameBytes(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(ChordModelThreads, ScoresAreTheSameOnAnyNumberOfThreads) {
    // One short piece, whole pieces only, and whole pieces with a short last one; more threads than pieces.
    for (const std::int64_t frames : {std::int64_t(300), std::int64_t(4096), std::int64_t(4600)}) {
        SCOPED_TRACE(frames);
        const std::vector<float> S = varyingSpectrum(frames);
        const std::vector<float> one = ChordAnalysis::chordProbabilities(S, frames, ChordAnalysis::chordModel(), 1);
        ASSERT_EQ(one.size(), std::size_t(frames) * 84);
        for (const int threads : {2, 3, 8}) {
            SCOPED_TRACE(threads);
            EXPECT_TRUE(sameBytes(ChordAnalysis::chordProbabilities(S, frames, ChordAnalysis::chordModel(), threads), one));
        }
    }
}

TEST(ChordModelThreads, FailuresAreThoseOfOneThread) {
    const std::int64_t frames = 4600;
    const std::vector<float> S = varyingSpectrum(frames);

    // Every piece of a model whose output is 84 × frames fails; the failure is the one error.
    test::ScratchDir dir;
    ml::BundledModel wrongShape("ChordModel", [&dir] { return std::optional<QString>(dir.file("ChordModel.mlmodelc")); });
    test::GraphModelWriter w;
    w.placeholder("spectrum", {1, 84, -1});
    w.op("chords", "Identity", {"spectrum"});
    w.output("chords");
    w.write(dir.file("ChordModel.mlmodelc"));

    ml::BundledModel missing("ChordModel", [] { return std::optional<QString>(); });

    struct Case {
        const char* story;
        ml::BundledModel* model;
        CaptureError error;
    };
    const Case cases[] = {
        {"output of another shape", &wrongShape, CaptureError(QStringLiteral("chord model output"))},
        {"missing model", &missing, CaptureError(QStringLiteral("ChordModel.mlmodelc is missing from the app bundle"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.story);
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            try {
                ChordAnalysis::chordProbabilities(S, frames, *c.model, threads);
                ADD_FAILURE() << "no error";
            } catch (const CaptureError& e) {
                EXPECT_EQ(e, c.error);
            }
        }
        // The prediction lock is free again: a later pass is not held up.
        EXPECT_TRUE(c.model->predictLock().try_lock());
        c.model->predictLock().unlock();
    }
}
