/*
 * Builds a chunk with tempo, beat count and root note, and appends it to a finished WAV file. All
 * numbers are written little-endian at fixed offsets.
 */
#include "library/export/export_acid_chunk.h"

#include "analysis/note_names.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace kiv {

namespace {

constexpr quint32 rootNoteFlag = 0x02;
constexpr quint32 stretchFlag = 0x04;

std::optional<int> keyRootClass(const std::optional<QString>& key) {
    if (!key) return std::nullopt;
    const qsizetype space = key->indexOf(' ');
    if (space < 0) return std::nullopt;
    return pitchClass(QStringView(*key).left(space));
}

template <typename T>
void put(QByteArray& bytes, qsizetype offset, T value) {
    qToLittleEndian(value, bytes.data() + offset);
}

}  // namespace

QByteArray acidChunk(double bpm, double seconds, const std::optional<QString>& key) {
    const std::optional<int> root = keyRootClass(key);
    // At least one beat: 120 bpm over 7.9 s is 15.8, stored as 16, and a NaN product gives 1.
    const double beats = std::max(1.0, std::round(bpm * seconds / 60.0));
    QByteArray chunk(32, '\0');
    std::memcpy(chunk.data(), "acid", 4);
    // The size field leaves out the 8 bytes of id and size, hence 24 of 32.
    put<quint32>(chunk, 4, 24);
    put<quint32>(chunk, 8, root ? rootNoteFlag | stretchFlag : stretchFlag);
    // Pitch class 9 is stored as 69; without a root the field holds 60 and the root flag stays
    // unset.
    put<quint16>(chunk, 12, static_cast<quint16>(60 + root.value_or(0)));
    put<quint16>(chunk, 14, 0x8000);
    // Converting a double beyond the 32-bit range is undefined, so it is capped first.
    put<quint32>(chunk, 20, beats >= 4294967295.0 ? std::numeric_limits<quint32>::max() : static_cast<quint32>(beats));
    put<quint16>(chunk, 24, 4);
    put<quint16>(chunk, 26, 4);
    put<float>(chunk, 28, static_cast<float>(bpm));
    return chunk;
}

bool appendAcidChunk(const QString& path, const QByteArray& chunk) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
    const qint64 length = file.size();
    // Chunks start on even offsets.
    const QByteArray tail = (length % 2 ? QByteArray(1, '\0') : QByteArray()) + chunk;
    const qint64 newLength = length + tail.size();
    // Checked before anything is written. The RIFF size counts everything after its first 8 bytes:
    // a 1001-byte file gains one pad byte and 32 chunk bytes, and its size field becomes 1026.
    if (newLength - 8 > qint64(std::numeric_limits<quint32>::max())) return false;
    if (!file.seek(length) || file.write(tail) != tail.size()) {
        file.resize(length);
        return false;
    }
    QByteArray size(4, '\0');
    put<quint32>(size, 0, static_cast<quint32>(newLength - 8));
    // The header is updated last, once the chunk it counts has been written; on failure the
    // appended bytes are cut off again.
    if (!file.seek(4) || file.write(size) != 4 || !file.flush()) {
        file.resize(length);
        return false;
    }
    return true;
}

}  // namespace kiv
