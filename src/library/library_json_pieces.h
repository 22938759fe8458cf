#pragma once

#include "library/json/json_writer.h"
#include "library/recording.h"

#include <QByteArrayView>

#include <functional>
#include <optional>
#include <vector>

namespace kiv::LibraryJson {

// library.json read and written in pieces on several threads, for large libraries: the same records,
// text and first error as reading and writing in order.

// The records of a text of a few megabytes or more, read on several threads, in pieces that hold them
// in order; none when the text is smaller or needs the careful way: a guessed piece start that is no
// element start, or any fault (read again in order, for the first fault's message). `eachPiece`, when
// given, runs on the thread that read a piece, once it is read.
std::optional<std::vector<std::vector<Recording>>> decodeInPieces(
    QByteArrayView text, const std::function<void(std::vector<Recording>&)>& eachPiece = {});

// Writes the whole document to `sink` on several threads when the library has enough clips for it;
// false, having written nothing, when it has not.
bool encodeInPieces(const std::vector<Recording>& clips, const JsonWriter::Sink& sink);

}  // namespace kiv::LibraryJson
