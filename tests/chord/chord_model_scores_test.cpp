// The shipped chord model's scores on the committed renders against the scores it gave when the
// network's held-out figures were measured: the same top chord on every frame, and its log-probability
// within a small drift. The runtime's kernels change the order of the sums (minimal filtering, the
// pitch classes' Fourier transform), never what the network computes; a kernel that gets a sum wrong
// moves many frames' scores far more than that.
#include "analysis/chord_analysis.h"
#include "analysis/semitone_spectrum.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <vector>

using namespace kiv;

namespace {

QString fixture(const QString& name) { return kiv::test::sourcePath("tests/chord/fixtures/") + name; }

std::vector<float> scoresOf(const QString& render) {
    const ChordAnalysis::Region region = ChordAnalysis::readRegion(fixture(render), ChordAnalysis::regionChunkFrames, 0, 1);
    const SemitoneSpectrum::Spectrum spectrum = SemitoneSpectrum::compute(region.samples);
    return ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames);
}

// Each frame's top class (one byte) and its log-probability (float32), frame after frame.
struct Top {
    std::vector<int> chord;
    std::vector<float> logProbability;
};

Top topOf(const std::vector<float>& P) {
    Top top;
    for (std::size_t k = 0; k + ChordAnalysis::chordClassCount <= P.size(); k += ChordAnalysis::chordClassCount) {
        std::size_t best = k;
        for (std::size_t c = k; c < k + ChordAnalysis::chordClassCount; ++c)
            if (P[c] > P[best]) best = c;
        top.chord.push_back(int(best - k));
        top.logProbability.push_back(P[best]);
    }
    return top;
}

Top readTop(const QString& name) {
    QFile file(fixture(name));
    Top top;
    if (!file.open(QIODevice::ReadOnly)) return top;
    const QByteArray bytes = file.readAll();
    for (qsizetype at = 0; at + 5 <= bytes.size(); at += 5) {
        top.chord.push_back(int(std::uint8_t(bytes[at])));
        float value;
        std::memcpy(&value, bytes.constData() + at + 1, 4);
        top.logProbability.push_back(value);
    }
    return top;
}

}  // namespace

TEST(ChordModelScores, SameTopChordOnEveryFrameOfTheCommittedRenders) {
    for (const char* render : {"c-am-f-g-100bpm", "d-bm-charleston-180bpm"}) {
        SCOPED_TRACE(render);
        const QString name = QString::fromLatin1(render);
        const Top expected = readTop(name + QStringLiteral(".top"));
        ASSERT_GT(expected.chord.size(), 400u) << "the committed scores are missing";
        const Top top = topOf(scoresOf(name + QStringLiteral(".ogg")));
        ASSERT_EQ(top.chord.size(), expected.chord.size());
        int moved = 0;
        float worst = 0;
        for (std::size_t k = 0; k < top.chord.size(); ++k) {
            moved += top.chord[k] != expected.chord[k];
            worst = std::max(worst, std::abs(top.logProbability[k] - expected.logProbability[k]));
        }
        EXPECT_EQ(moved, 0) << "frames whose top chord changed";
        EXPECT_LT(worst, 1e-4f);
    }
}
