// Import of five-minute MP3 and M4A files, and the labels of 1,000 files.
#include "library/import/file_import.h"
#include "library/import/file_labels.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

namespace {

// Times imports and label reads on audio that ffmpeg synthesises on demand into one temporary
// directory, shared by all the benchmarks and deleted at exit. Each benchmark prepares its inputs
// before its timed loop, so encoding and copying stay out of the figures.
QTemporaryDir& fixtures() {
    static QTemporaryDir dir;
    return dir;
}

QString fiveMinutes(const QString& name, const QStringList& codec) {
    const QString path = fixtures().filePath(name);
    // The library may call a benchmark function several times to settle its iteration count; an
    // existing file is reused instead of encoded again.
    if (!QFile::exists(path)) {
        QProcess::execute("ffmpeg", QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                "sine=frequency=330:sample_rate=44100:duration=300", "-ac", "2"} +
                                        codec + QStringList{path});
    }
    return path;
}

void importFile(benchmark::State& state, const QString& path) {
    // Qt's standard data paths on Linux follow this variable, so it is set before the first
    // import.
    qputenv("XDG_DATA_HOME", QFile::encodeName(fixtures().filePath("data")));
    for (auto _ : state) {
        const auto master = kiv::FileImport::makeMaster(path, QUuid::createUuid());
        benchmark::DoNotOptimize(master.analysis.duration);
        // Deleted inside the loop, so the removal counts in the measured time.
        QFile::remove(master.temp);
    }
}

void ImportFiveMinuteMp3(benchmark::State& state) {
    importFile(state, fiveMinutes("five.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}));
}
BENCHMARK(ImportFiveMinuteMp3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ImportFiveMinuteM4a(benchmark::State& state) {
    importFile(state, fiveMinutes("five.m4a", {"-c:a", "aac", "-b:a", "256k"}));
}
BENCHMARK(ImportFiveMinuteM4a)->Unit(benchmark::kMillisecond)->UseRealTime();

void LabelsOfThousandFiles(benchmark::State& state) {
    // Placed after the input, -t 1 cuts the 300-second tone to one second of output.
    const QString source = fiveMinutes("short.mp3", {"-t", "1", "-c:a", "libmp3lame"});
    const QString folder = fixtures().filePath("many");
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < 1000; ++i) {
        // Tempos cycle through 80 to 179: i = 123 gives Loop_123_Am_103bpm.mp3.
        const QString path = folder + QString("/Loop_%1_Am_%2bpm.mp3").arg(i).arg(80 + i % 100);
        if (!QFile::exists(path)) QFile::copy(source, path);
        files << path;
    }
    for (auto _ : state)
        for (const QString& file : files) benchmark::DoNotOptimize(kiv::FileLabels::read(file));
}
BENCHMARK(LabelsOfThousandFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
