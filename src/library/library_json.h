#pragma once

#include "library/json/json_reader.h"
#include "library/json/json_writer.h"
#include "library/recording.h"

#include <QByteArray>
#include <QByteArrayView>

#include <functional>
#include <vector>

namespace kiv::LibraryJson {

// library.json: a pretty-printed array of clip records, members of every object sorted by name,
// dates as 2024-05-01T14:03:07Z, optional members left out when they hold nothing. Reading takes the
// members in any order, ignores unknown ones and fills in the defaults of older files.

// Throws JsonError when the text is not such an array or any record in it cannot be read; a record's
// chords are only checked to be JSON here, and read when first asked for (UnreadChords). A large
// text is read in pieces on several threads; the error is then still the first one in the text.
std::vector<Recording> decode(QByteArrayView text);
// The same records in pieces that hold them in order, without moving them into one list; a large
// text's pieces are read on several threads, and `eachPiece`, when given, runs on the thread that read
// a piece once it is read.
std::vector<std::vector<Recording>> decodePieces(QByteArrayView text,
                                                 const std::function<void(std::vector<Recording>&)>& eachPiece = {});

// A number that is not finite is written as absent (optional members) or 0 (required ones), with a
// console line naming the clip, so that one bad value never stops the library from being saved.
QByteArray encode(const std::vector<Recording>& clips);
// The same text handed to `sink` in pieces, for writing straight to a file: about `chunkBytes` each,
// or for a large library the pieces that several threads write side by side.
void encode(const std::vector<Recording>& clips, JsonWriter::Sink sink, qsizetype chunkBytes);

// What the records of one document share while they are read: texts that repeat (chord names,
// keys, sources) read once.
struct DecodeContext {
    JsonStringPool texts;
};

Recording readRecording(JsonReader& reader, DecodeContext& context);
void writeRecording(JsonWriter& writer, const Recording& clip);
FullTake readFullTake(JsonReader& reader, DecodeContext& context);
// Chord names come from the context, shared between the many spans that carry the same one.
ChordSpan readChordSpan(JsonReader& reader, DecodeContext& context);
void writeChordSpan(JsonWriter& writer, const ChordSpan& span);

}  // namespace kiv::LibraryJson
