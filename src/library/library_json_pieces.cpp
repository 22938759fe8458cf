#include "library/library_json_pieces.h"

#include "library/json/json_error.h"
#include "library/library_json.h"
#include "platform/core/thread_heap.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>

namespace kiv::LibraryJson {
namespace {

// Each thread reads at least this much: texts of two such pieces or more are read on several threads.
constexpr qsizetype parallelBytes = 1 << 20;
// Fewer bytes than a record of our own files takes (its required members and flags, pretty-printed);
// a denser text only makes the list of records grow once more.
constexpr qsizetype minimumRecordBytes = 512;
// Pieces for each reading thread.
constexpr std::size_t piecesPerThread = 4;

// Reads the records of the top-level array from the reader's place up to the element that starts at
// `stop`. False when the array ends first or no element starts exactly there.
bool readRecordsUpTo(JsonReader& reader, qsizetype stop, std::vector<Recording>& clips) {
    DecodeContext context;
    // Room for more records than the piece can hold, so the list never moves as it grows; pages
    // that stay unused are never touched.
    const qsizetype start = reader.valueOffset();
    const qsizetype end = stop == std::numeric_limits<qsizetype>::max() ? reader.textSize() : stop;
    clips.reserve(static_cast<std::size_t>(std::max<qsizetype>(end - start, 0) / minimumRecordBytes + 1));
    while (reader.nextElement()) {
        const qsizetype at = reader.valueOffset();
        if (at >= stop) return at == stop;
        clips.push_back(readRecording(reader, context));
    }
    return stop == std::numeric_limits<qsizetype>::max();
}

// Where the pieces start: a record of our own files begins a line with two spaces and a brace. A
// guess that is no element start is found out when the piece before it does not end there.
std::vector<qsizetype> pieceStarts(QByteArrayView text, std::size_t pieces) {
    const std::string_view all(text.data(), static_cast<std::size_t>(text.size()));
    std::vector<qsizetype> starts;
    for (std::size_t i = 1; i < pieces; ++i) {
        const std::size_t from = all.size() / pieces * i;
        const std::size_t found = all.find("\n  {", std::max<std::size_t>(from, starts.empty() ? 0 : starts.back()));
        if (found == std::string_view::npos) break;
        const auto start = static_cast<qsizetype>(found + 3);
        if (starts.empty() || start > starts.back()) starts.push_back(start);
    }
    return starts;
}

}  // namespace

std::optional<std::vector<std::vector<Recording>>> decodeInPieces(
    QByteArrayView text, const std::function<void(std::vector<Recording>&)>& eachPiece) {
    if (text.size() < 2 * parallelBytes || std::thread::hardware_concurrency() <= 1) return std::nullopt;
    const auto threads = static_cast<std::size_t>(std::clamp<qsizetype>(
        std::min<qsizetype>(std::thread::hardware_concurrency(), text.size() / parallelBytes), 1, 8));
    // More pieces than threads, taken in turn: a thread that gets less of a core than the others
    // (a busy machine, fewer cores allowed than exist) holds up the end by one small piece at most.
    const std::vector<qsizetype> starts = pieceStarts(
        text, static_cast<std::size_t>(std::min<qsizetype>(static_cast<qsizetype>(threads * piecesPerThread),
                                                            text.size() / parallelBytes)));
    if (starts.empty()) return std::nullopt;
    const std::size_t count = starts.size() + 1;
    std::vector<std::vector<Recording>> pieces(count);
    std::vector<char> whole(count, 0);
    std::vector<std::exception_ptr> errors(count);
    auto readPiece = [&](std::size_t i) {
        try {
            const qsizetype from = i == 0 ? 0 : starts[i - 1];
            JsonReader reader(text);
            if (i == 0) reader.beginArray();
            else reader.resumeArray(from);
            const qsizetype stop = i < starts.size() ? starts[i] : std::numeric_limits<qsizetype>::max();
            bool ok = readRecordsUpTo(reader, stop, pieces[i]);
            if (ok && i == starts.size()) reader.expectEnd();
            if (ok && eachPiece) eachPiece(pieces[i]);
            whole[i] = ok;
        } catch (const JsonError&) {
            whole[i] = false;
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        // The records take about as many bytes of memory as their text.
        reserveThreadHeap(static_cast<std::size_t>(text.size()) / threads);
        for (std::size_t i = next++; i < count; i = next++) readPiece(i);
    };
    {
        std::vector<std::jthread> workers;
        for (std::size_t t = 1; t < std::min(threads, count); ++t) workers.emplace_back(work);
        work();
    }
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    if (std::find(whole.begin(), whole.end(), 0) != whole.end()) return std::nullopt;
    return pieces;
}

namespace {

// Records one thread writes at a time when a library is written on several threads: pieces small
// enough that the buffers of those in flight stay in the cache.
constexpr std::size_t clipsPerPiece = 64;

std::size_t writerThreads(std::size_t clips) {
    const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    return std::min(cores, clips / clipsPerPiece);
}

// The records [first, last) as elements of the top-level array opened before them.
void writeRecords(JsonWriter& writer, const std::vector<Recording>& clips, std::size_t first, std::size_t last) {
    writer.clear();
    writer.resumeArray(first > 0);
    for (std::size_t i = first; i < last; ++i) writeRecording(writer, clips[i]);
}

// The same text as writing the records in order. Workers write the pieces side by side, each into one of a ring of
// buffers, while the calling thread hands the finished ones to the sink in order: writing the file
// overlaps the encoding. A buffer is written again once its piece has gone to the sink.
class PieceWriter final {
public:
    PieceWriter(const std::vector<Recording>& clips, std::size_t threads)
        : clips_(clips),
          pieces_((clips.size() + clipsPerPiece - 1) / clipsPerPiece),
          slots_(std::min(pieces_, threads * 2)),
          threads_(threads) {
        for (std::size_t i = 0; i < slots_; ++i) writers_.emplace_back(static_cast<qsizetype>(clipsPerPiece) * 8000);
        slotPiece_.assign(slots_, pieces_);
    }

    void run(const JsonWriter::Sink& sink) {
        std::vector<std::jthread> workers;
        for (std::size_t t = 0; t < threads_; ++t) workers.emplace_back([this] { work(); });
        try {
            sink("[");
            for (std::size_t piece = 0; piece < pieces_; ++piece) {
                if (!waitForPiece(piece)) break;
                sink(writers_[piece % slots_].bytes());
                handedOn(piece);
            }
        } catch (...) {
            stop();
            throw;
        }
        workers.clear();
        if (error_) std::rethrow_exception(error_);
        sink("\n]\n");
    }

private:
    void work() {
        for (;;) {
            std::size_t piece = 0;
            {
                std::unique_lock lock(mutex_);
                if (stopped_ || next_ == pieces_) return;
                piece = next_++;
                changed_.wait(lock, [&] { return stopped_ || piece < handedOn_ + slots_; });
                if (stopped_) return;
            }
            const std::size_t first = piece * clipsPerPiece;
            try {
                writeRecords(writers_[piece % slots_], clips_, first, std::min(clips_.size(), first + clipsPerPiece));
            } catch (...) {
                const std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stopped_ = true;
                changed_.notify_all();
                return;
            }
            {
                const std::lock_guard lock(mutex_);
                slotPiece_[piece % slots_] = piece;
            }
            changed_.notify_all();
        }
    }
    bool waitForPiece(std::size_t piece) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || slotPiece_[piece % slots_] == piece; });
        return !stopped_;
    }
    void handedOn(std::size_t piece) {
        {
            const std::lock_guard lock(mutex_);
            handedOn_ = piece + 1;
        }
        changed_.notify_all();
    }
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
    }

    const std::vector<Recording>& clips_;
    const std::size_t pieces_;
    const std::size_t slots_;
    const std::size_t threads_;
    std::vector<JsonWriter> writers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::size_t> slotPiece_;  // the piece finished in each buffer; pieces_ for none
    std::size_t next_ = 0;                // pieces taken by workers
    std::size_t handedOn_ = 0;            // pieces given to the sink
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace

bool encodeInPieces(const std::vector<Recording>& clips, const JsonWriter::Sink& sink) {
    const std::size_t threads = writerThreads(clips.size());
    if (threads < 2) return false;
    PieceWriter(clips, threads).run(sink);
    return true;
}

}  // namespace kiv::LibraryJson
