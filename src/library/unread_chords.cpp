/*
 * Decodes a clip's chord array on first use and keeps the result. spans() first tries a strict
 * read of the whole array; if that throws, it reads again chord by chord, keeps what it can and
 * logs the first error. Respelling for a key happens in the same one-time step, so it changes the
 * spans and leaves the JSON text alone.
 */
#include "library/unread_chords.h"

#include "library/chord_respelling.h"
#include "library/json/json_error.h"
#include "library/library_json.h"
#include "platform/core/log_category.h"

namespace kiv {
namespace {

// Throws JsonError at the first chord that cannot be read.
std::vector<ChordSpan> readAll(QByteArrayView json) {
    JsonReader reader(json);
    LibraryJson::DecodeContext context;
    std::vector<ChordSpan> spans;
    reader.beginArray();
    while (reader.nextElement()) spans.push_back(LibraryJson::readChordSpan(reader, context));
    reader.expectEnd();
    return spans;
}

// Every chord that can be read; `error` tells of the first that cannot.
std::vector<ChordSpan> readEach(QByteArrayView json, QString& error) {
    JsonReader reader(json);
    LibraryJson::DecodeContext context;
    std::vector<ChordSpan> spans;
    const auto failed = [&](const JsonError& failure) {
        // Later failures are not recorded, so the console line names the first.
        if (error.isEmpty()) error = failure.description();
    };
    try {
        reader.beginArray();
        while (reader.nextElement()) {
            const qsizetype start = reader.valueOffset();
            // Skipping the value first moves the outer reader past it. The chord is then read from
            // its own slice, so a failure inside it cannot disturb the position of the next one.
            reader.skipValue();
            try {
                JsonReader chord(json.sliced(start, reader.offset() - start));
                spans.push_back(LibraryJson::readChordSpan(chord, context));
            } catch (const JsonError& failure) {
                failed(failure);
            }
        }
    } catch (const JsonError& failure) {
        // The array itself is broken here; the spans read before that point are still returned.
        failed(failure);
    }
    return spans;
}

}  // namespace

UnreadChords::UnreadChords(QByteArray json, QUuid clip) : json_(std::move(json)), clip_(clip) {}

const std::vector<ChordSpan>& UnreadChords::spans() const {
    // Threads that arrive during the first read wait for it. spans_ does not change afterwards, so
    // the returned reference holds for as long as this object lives.
    std::call_once(read_, [this] {
        try {
            spans_ = readAll(json_);
        } catch (const JsonError&) {
            QString error;
            spans_ = readEach(json_, error);
            consoleLine(QStringLiteral("clip %1: chords that cannot be read (%2) are left out and kept in library.json")
                            .arg(clip_.toString(QUuid::WithoutBraces).toUpper(), error));
        }
        if (respell_) ChordRespeller().respell(spans_, key_);
    });
    return spans_;
}

std::shared_ptr<const UnreadChords> UnreadChords::respelledFor(const std::optional<QString>& key) const {
    auto respelled = std::make_shared<UnreadChords>(json_, clip_);
    // Set before the object is handed out as const, and so before its first read. It has its own
    // read_ flag and decodes anew.
    respelled->respell_ = true;
    respelled->key_ = key;
    return respelled;
}

}  // namespace kiv
