/*
 * Walks the chunks of a CAF file from header to header until it meets the info chunk, then splits
 * that chunk into key and value texts. Sizes read from the file are checked before they are used
 * for reading or seeking, and a file that fails a check gives nothing.
 */
#include "library/import/caf_info_dictionary.h"

#include <QFile>
#include <QtEndian>

namespace kiv {
namespace {

// An info chunk is a handful of short texts; anything larger is not one we read.
constexpr qint64 maxInfoChunk = 1 << 20;
constexpr int maxChunks = 256;

// The payload is a big-endian count followed by zero-terminated keys and values in turn. An
// incomplete pair ends the loop and the pairs before it are kept, so a count that is too high does
// no damage. A repeated key keeps its last value.
std::optional<QMap<QString, QString>> parseInfo(const QByteArray& payload) {
    if (payload.size() < 4) return std::nullopt;
    const quint32 count = qFromBigEndian<quint32>(payload.constData());
    QMap<QString, QString> entries;
    qsizetype at = 4;
    const auto nextText = [&payload, &at]() -> std::optional<QString> {
        const qsizetype end = payload.indexOf('\0', at);
        if (end < 0) return std::nullopt;
        const QString text = QString::fromUtf8(payload.constData() + at, end - at);
        at = end + 1;
        return text;
    };
    for (quint32 i = 0; i < count; ++i) {
        const auto key = nextText();
        const auto value = key ? nextText() : std::nullopt;
        if (!value) break;
        entries.insert(*key, *value);
    }
    return entries;
}

}  // namespace

std::optional<QMap<QString, QString>> readCafInfoDictionary(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray header = file.read(8);
    if (header.size() < 8 || !header.startsWith("caff")) return std::nullopt;
    qint64 offset = 8;
    for (int i = 0; i < maxChunks; ++i) {
        if (!file.seek(offset)) return std::nullopt;
        const QByteArray chunk = file.read(12);
        if (chunk.size() < 12) return std::nullopt;
        const qint64 size = qFromBigEndian<qint64>(chunk.constData() + 4);
        if (chunk.startsWith("info")) {
            if (size < 4 || size > maxInfoChunk) return std::nullopt;
            const QByteArray payload = file.read(size);
            if (payload.size() < size) return std::nullopt;
            return parseInfo(payload);
        }
        // A data chunk of unknown size runs to the end of the file.
        if (size < 0 || offset > file.size() - 12 - size) return std::nullopt;
        // A chunk header is 4 bytes of type and 8 of size: from offset 8, a 32-byte chunk leads to
        // 52. The check above keeps the sum within the file, so it cannot overflow.
        offset += 12 + size;
    }
    return std::nullopt;
}

}  // namespace kiv
