// The application's own analysis code, for training and judging the chord model:
//   chord-features IN.wav OUT.f32 [...]                        compressed semitone spectrum (84 × frames)
//   chord-features --model DIR --probabilities IN.wav OUT.f32 [...]   chord log-probabilities (frames × 84)
//   chord-features --model DIR --key IN.wav [...]              the key the chord analysis gives, one a line
// Files are converted to mono 22050 Hz as the analysis does; values are raw native 32-bit floats.
#include "analysis/chord_analysis.h"
#include "analysis/semitone_spectrum.h"
#include "diagnostics/capture_error.h"
#include "ml/bundled_model.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <exception>

using namespace kiv;

namespace {

// False means the file could not be opened or took fewer bytes than asked. The length is in bytes,
// so one frame of 84 floats is 336. An existing file is overwritten.
bool writeFloats(const QString& path, const std::vector<float>& values) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const auto bytes = qint64(values.size() * sizeof(float));
    return file.write(reinterpret_cast<const char*>(values.data()), bytes) == bytes;
}

// The bounds 0 and 1 are fractions of the file, so all of it is read and silent edges stay in.
SemitoneSpectrum::Spectrum spectrumOf(const QString& path) {
    const ChordAnalysis::Region region = ChordAnalysis::readRegion(path, ChordAnalysis::regionChunkFrames, 0, 1);
    return SemitoneSpectrum::compute(region.samples);
}

int usage() {
    std::fprintf(stderr,
                 "usage: chord-features IN.wav OUT.f32 [...]\n"
                 "       chord-features --model DIR --probabilities IN.wav OUT.f32 [...]\n"
                 "       chord-features --model DIR --key IN.wav [...]\n");
    return 2;
}

int run(QStringList args) {
    std::optional<QString> modelFolder;
    // With a lone "--model" nothing is removed here; the single argument left is an odd count and
    // ends in the usage text.
    if (args.size() >= 2 && args[0] == "--model") {
        modelFolder = args[1];
        args = args.mid(2);
    }
    // The model is built in every mode, but the compressed spectrum branch never passes it on. The
    // callback holds its own copy of the folder.
    ml::BundledModel model(QString::fromLatin1(ChordAnalysis::modelName),
                           [modelFolder] { return modelFolder; });
    if (modelFolder && !args.isEmpty() && args[0] == "--key") {
        for (const QString& path : args.mid(1)) {
            // The first nullopt is the tempo reading, so the key comes from an analysis that is
            // given no tempo.
            const ChordAnalysis::Result result = ChordAnalysis::analyze(path, std::nullopt, std::nullopt, 0, 1, model);
            // A file without a key still gets its line, with "-" after the tab.
            std::printf("%s\t%s\n", qPrintable(path), qPrintable(result.key.value_or("-")));
        }
        return 0;
    }
    const bool probabilities = modelFolder && !args.isEmpty() && args[0] == "--probabilities";
    if (probabilities) args = args.mid(1);
    // Files must come in input and output pairs: three paths are refused. A model folder without a
    // mode is refused too, so "--model DIR a.wav b.f32" does not quietly write compressed spectra.
    if (args.isEmpty() || args.size() % 2 != 0 || (modelFolder && !probabilities)) return usage();
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const SemitoneSpectrum::Spectrum spectrum = spectrumOf(args[i]);
        const std::vector<float> values = probabilities
            ? ChordAnalysis::chordProbabilities(spectrum.values, spectrum.frames, model)
            : ChordAnalysis::compressSpectrum(spectrum.values);
        // The first failed write ends the run; outputs of earlier pairs stay on disk.
        if (!writeFloats(args[i + 1], values)) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(args[i + 1]));
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 for a failed write or a caught exception, 0 otherwise. An
// exception stops the remaining files as well.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const CaptureError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.description()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
