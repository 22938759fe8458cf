#include "library/export/id3v2_tag.h"

namespace kiv {

namespace {

// ID3v2.4 sizes are "synchsafe": 28 bits spread over four bytes of seven bits each.
void appendSynchsafe(QByteArray& bytes, quint32 value) {
    for (int shift = 21; shift >= 0; shift -= 7) bytes.append(static_cast<char>((value >> shift) & 0x7F));
}

void appendTextFrame(QByteArray& bytes, const char* id, const QString& text) {
    if (text.isEmpty()) return;
    const QByteArray utf8 = text.toUtf8();
    bytes.append(id, 4);
    appendSynchsafe(bytes, static_cast<quint32>(utf8.size() + 1));
    bytes.append(2, '\0');  // frame flags
    bytes.append('\x03');   // text encoding: UTF-8
    bytes.append(utf8);
}

}  // namespace

QByteArray id3v24Tag(const QString& title, const QString& tempo, const QString& key) {
    QByteArray frames;
    appendTextFrame(frames, "TIT2", title);
    appendTextFrame(frames, "TBPM", tempo);
    appendTextFrame(frames, "TKEY", key);
    if (frames.isEmpty()) return {};
    QByteArray tag("ID3\x04\x00\x00", 6);
    appendSynchsafe(tag, static_cast<quint32>(frames.size()));
    return tag + frames;
}

}  // namespace kiv
