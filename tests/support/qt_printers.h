#pragma once

// Lets GoogleTest print Qt values readably in failure messages. Included in every test program.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QByteArray& bytes, std::ostream* out) {
    *out << "QByteArray(" << bytes.size() << ") \"" << bytes.left(200).toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out) {
    *out << '[' << list.join("\", \"").prepend('"').append('"').toStdString() << ']';
}
