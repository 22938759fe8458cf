#pragma once

#include <QString>
#include <QStringList>

namespace kiv {

// The words of a title: maximal runs of letters (with their marks), digits and "#".
QStringList titleWords(const QString& text);

// Whether a lower-cased title (with its words) already names the key, as "am", "f#m", "bbmin" or
// "cmaj", in the key's own spelling or in sharps.
bool titleNamesKey(const QString& lowerTitle, const QStringList& words, const QString& key);

// Spaces and tabs: what titles are trimmed of (line breaks are not).
bool isTitleWhitespace(QChar c);
QString trimmedTitle(const QString& text);

}  // namespace kiv
