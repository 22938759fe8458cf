#pragma once

#include <QByteArray>
#include <QString>

namespace kiv {

// An ID3v2.4 tag in UTF-8 with the frames TIT2 (title), TBPM (tempo) and TKEY (key), each only when its
// text is not empty; an empty byte array when there is no frame at all.
QByteArray id3v24Tag(const QString& title, const QString& tempo, const QString& key);

}  // namespace kiv
