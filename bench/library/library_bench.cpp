// Load, save and search of a library of 10,000 analysed clips with 40 chords each. Encoding, decoding,
// loading and saving use several threads, so their times are wall-clock times.
#include "support/large_library.h"
#include "library/library_json.h"
#include "library/library_store.h"
#include "library/search_query.h"
#include "platform/core/file_replacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kiv;

const std::vector<Recording>& library() {
    static const std::vector<Recording> clips = bench::makeLibrary(10000);
    return clips;
}

void BM_Encode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LibraryJson::encode(library()));
    state.counters["MB"] = LibraryJson::encode(library()).size() / 1e6;
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decode(benchmark::State& state) {
    const QByteArray json = LibraryJson::encode(library());
    for (auto _ : state) benchmark::DoNotOptimize(LibraryJson::decode(json));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding as saves do it, in pieces on several threads, handed to a sink that keeps nothing.
void BM_EncodeInPieces(benchmark::State& state) {
    for (auto _ : state) {
        std::size_t bytes = 0;
        LibraryJson::encode(library(), [&bytes](QByteArrayView piece) { bytes += piece.size(); }, 1 << 20);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeInPieces)->Unit(benchmark::kMillisecond)->UseRealTime();

// Save as the program does it: folders, encoding, temporary file, sync to disk, rename.
void BM_Save(benchmark::State& state) {
    QTemporaryDir dir;
    const LibraryStore store(dir.filePath("library.json"));
    for (auto _ : state) store.save(library());
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same writing without the sync to disk and the rename: the difference to BM_Save is what the
// sync of the file costs on this disk.
void BM_WriteWithoutSync(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        QFile file(dir.filePath("library.json"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        LibraryJson::encode(library(), [&file](QByteArrayView bytes) { file.write(bytes.data(), bytes.size()); }, 1 << 20);
    }
}
BENCHMARK(BM_WriteWithoutSync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The text in slices of 1 MiB, as a save hands it over.
template <typename Write>
void writeInSlices(const QByteArray& text, Write write) {
    for (qsizetype at = 0; at < text.size(); at += 1 << 20) write(text.constData() + at, std::min<qsizetype>(1 << 20, text.size() - at));
}

// The disk's share of a save: the text of the library, already encoded, written to a spare file,
// synced and swapped in as saves do it...
void BM_ReplaceFileOnly(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray text = LibraryJson::encode(library());
    const QString url = dir.filePath("library.json");
    for (auto _ : state) {
        FileReplacement file(url, FileReplacement::Spare::keep);
        writeInSlices(text, [&file](const char* data, qsizetype size) { file.write(QByteArrayView(data, size)); });
        file.commit();
    }
}
BENCHMARK(BM_ReplaceFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// ...and through a fresh temporary file renamed over the old one (QSaveFile), for comparison.
void BM_SaveFileOnly(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray text = LibraryJson::encode(library());
    const QString url = dir.filePath("library.json");
    for (auto _ : state) {
        QSaveFile file(url);
        file.open(QIODevice::WriteOnly);
        writeInSlices(text, [&file](const char* data, qsizetype size) { file.write(data, size); });
        file.commit();
    }
}
BENCHMARK(BM_SaveFileOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// Load as at launch: read, decode, title migration, chord re-spelling, sort.
void BM_Load(benchmark::State& state) {
    QTemporaryDir dir;
    const LibraryStore store(dir.filePath("library.json"));
    store.save(library());
    for (auto _ : state) benchmark::DoNotOptimize(store.load());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

// Parse a three-word query and keep the clips that match every term, as the clip list does.
bool matches(const Recording& clip, const SearchQuery& query, const QStringList& titleWords) {
    for (const auto& term : query.terms) {
        if (const auto* key = std::get_if<SearchQuery::Key>(&term)) {
            auto sameKey = [&](const std::optional<QString>& k) {
                return k && pitchClass(keyTonic(*k)) == key->tonic && isMinorKey(*k) == key->minor;
            };
            if (!sameKey(clip.key) && !sameKey(clip.keyAlt)) return false;
        } else if (const auto* tempo = std::get_if<SearchQuery::Tempo>(&term)) {
            if (clip.bpm != tempo->bpm && clip.bpmAlt != tempo->bpm) return false;
        } else {
            const QString& text = std::get<SearchQuery::Text>(term).text;
            bool found = false;
            for (const QString& word : titleWords) found = found || word.startsWith(text);
            if (!found) return false;
        }
    }
    return true;
}

void BM_Search(benchmark::State& state) {
    std::vector<QStringList> words;
    for (const Recording& clip : library()) words.push_back(clip.title.toLower().split(u' '));
    for (auto _ : state) {
        const SearchQuery query = SearchQuery::parse("groove am 120");
        int kept = 0;
        for (std::size_t i = 0; i < library().size(); ++i) kept += matches(library()[i], query, words[i]);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_Search)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
