/*
 * Works out the key and tempo an audio file states about itself. FileLabels::read asks the CAF
 * info dictionary, the metadata tags, the WAV acid chunk and the file name, and takes key and
 * tempo separately from the first source that has them. Key texts from all of these end in
 * keyFromNote, which turns a note into a semitone number, and stated tempos must pass the limits
 * 40 to 300. A source that gives nothing leaves its fields empty, so the next one decides.
 */
#include "library/import/file_labels.h"

#include "analysis/key_names.h"
#include "library/import/caf_info_dictionary.h"
#include "platform/files/metadata_tags.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace kiv {
namespace {

constexpr std::int64_t minimumBPM = 40;
constexpr std::int64_t maximumBPM = 300;

// Dropping the groups that took no part moves later ones down an index, so callers check the size
// before reading by position.
std::optional<QStringList> groupsOf(const QRegularExpression& expression, const QString& text) {
    if (!expression.isValid()) return std::nullopt;
    const QRegularExpressionMatch match = expression.match(text);
    if (!match.hasMatch()) return std::nullopt;
    QStringList groups;
    for (int i = 1; i <= expression.captureCount(); ++i)
        if (match.capturedStart(i) >= 0) groups << match.captured(i);
    return groups;
}

// A whole number of beats per minute within the accepted range, from a value already rounded or cut.
std::optional<std::int64_t> acceptedBPM(double value) {
    // NaN would slip through both comparisons, hence the isfinite test. Rounding is already done
    // here: 39.6 arrives as 40 and passes, 39.4 arrives as 39 and is refused.
    if (!std::isfinite(value) || value < minimumBPM || value > maximumBPM) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A text that is a floating-point number and nothing else, blanks included.
std::optional<double> wholeNumber(const QString& text) {
    if (text.isEmpty() || text.trimmed() != text) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

std::optional<std::int64_t> roundedBPM(const QString& text) {
    const auto value = wholeNumber(text);
    if (!value) return std::nullopt;
    return acceptedBPM(std::round(*value));
}

}  // namespace

std::optional<QStringList> firstMatchGroups(const QString& pattern, const QString& text) {
    return groupsOf(QRegularExpression(pattern), text);
}

std::optional<QString> FileLabels::keyFromNote(const QString& note, bool minor) {
    if (note.isEmpty()) return std::nullopt;
    // The index of a letter is its semitone above C: D is 2, E is 4, F is 5, B is 11. The spaces
    // hold the places of the sharps and flats, so a blank would be found too and has to be refused
    // by itself.
    static const QString letters = "C D EF G A B";
    const qsizetype natural = letters.indexOf(note[0]);
    if (note[0] == ' ' || natural < 0) return std::nullopt;
    int offset = 0;
    if (note.contains('#') || note.contains(QChar(0x266F))) {
        offset = 1;
    } else if (note.mid(1).contains('b') || note.contains(QChar(0x266D))) {
        offset = -1;
    }
    // Wraps at both ends of the octave: Cb is 0 - 1 = -1 and becomes 11, B# is 11 + 1 = 12 and
    // becomes 0. Adding 12 is needed because % keeps the minus sign.
    return keyName(((static_cast<int>(natural) + offset) % 12 + 12) % 12, minor);
}

std::optional<QString> FileLabels::keyFromTag(const QString& text) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern("([A-G](?:#|b|♯|♭)?)[ _-]?(minor|major|min|maj|m)?"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch()) return std::nullopt;
    QString note = match.captured(1);
    // The pattern ignores case, but keyFromNote finds capital letters only.
    note[0] = note[0].toUpper();
    bool minor = false;
    if (match.capturedStart(2) >= 0) {
        const QString mode = match.captured(2);
        // Case counts for the single letter alone: "Am" is minor and "AM" is major, while "min"
        // and "MIN" are both minor.
        minor = mode == "m" || mode.toLower().startsWith("mi");
    }
    return keyFromNote(note, minor);
}

FileLabels FileLabels::fromName(const QString& name) {
    // The lookbehind keeps out the tail of a longer or decimal number: "loop_120bpm" gives 120,
    // "1200bpm" gives nothing.
    static const QRegularExpression statedTempo(R"((?i)(?<![\d.])(\d{2,3})[ _-]?bpm(?![a-z]))");
    static const QRegularExpression guessedTempo(R"((?:^|[_\- \(\[])(\d{2,3})(?=$|[_\- \)\]]))");
    static const QRegularExpression keyWithMode(
        R"((?<![A-Za-z0-9♯♭#])([A-G](?:#|b|♯|♭)?)[ _-]?(minor|major|min|maj)(?![A-Za-z0-9]))");
    // A space is no separator here, so the words "I Am Here" do not read as A minor.
    static const QRegularExpression minorKey(R"((?:^|[_\-\(\[])([A-G](?:#|b|♯|♭)?)m(?:$|[_\-\)\]]))");
    static const QRegularExpression bareNote(R"([_\- ]([A-G](?:#|b|♯|♭)?)$)");

    FileLabels labels;
    if (const auto groups = groupsOf(statedTempo, name); groups && !groups->isEmpty()) {
        const int value = groups->first().toInt();
        if (value >= minimumBPM && value <= maximumBPM) labels.bpm = value;
    }
    // A guess is made only without a stated tempo, from the first bare number and in a narrower
    // range: "loop_95" gives 95, "take_12" nothing.
    if (!labels.bpm) {
        if (const auto groups = groupsOf(guessedTempo, name); groups && !groups->isEmpty()) {
            const int value = groups->first().toInt();
            if (value >= 60 && value <= 200) labels.bpmGuess = value;
        }
    }
    if (const auto groups = groupsOf(keyWithMode, name); groups && groups->size() == 2) {
        labels.key = keyFromNote(groups->at(0), groups->at(1).startsWith("mi"));
        return labels;
    }
    if (const auto groups = groupsOf(minorKey, name); groups && groups->size() == 1) {
        labels.key = keyFromNote(groups->at(0), true);
        return labels;
    }
    // A lone note at the end counts only beside a tempo: "loop_120_A" gives a key, "Part B" does
    // not. It is named as major, and keyEitherMode records that the mode was not stated.
    if (labels.bpm || labels.bpmGuess) {
        if (const auto groups = groupsOf(bareNote, name); groups && groups->size() == 1) {
            labels.key = keyFromNote(groups->at(0), false);
            labels.keyEitherMode = labels.key.has_value();
        }
    }
    return labels;
}

FileLabels FileLabels::fromInfoDictionary(const QString& path) {
    FileLabels labels;
    const auto dictionary = readCafInfoDictionary(path);
    if (!dictionary) return labels;
    if (const auto key = dictionary->find("key signature"); key != dictionary->end()) labels.key = keyFromTag(*key);
    if (const auto tempo = dictionary->find("tempo"); tempo != dictionary->end()) labels.bpm = roundedBPM(*tempo);
    return labels;
}

FileLabels FileLabels::fromTags(const QString& path) {
    FileLabels labels;
    for (const MetadataItem& item : readTempoAndKeyItems(path)) {
        if (item.identifier.isEmpty()) continue;
        const bool isTempo = item.identifier.endsWith("/tmpo") || item.identifier.endsWith("/TBPM") ||
                             item.identifier.endsWith("beatsPerMin");
        const bool isKey = item.identifier.endsWith("/TKEY") || item.identifier.endsWith("initialkey");
        // The first usable item wins; one that yields nothing leaves the field open for a later
        // item.
        if (isTempo && !labels.bpm) {
            if (item.number) {
                // A numeric tempo is cut, not rounded: the number 120.9 gives 120, where the text
                // "120.9" gives 121.
                if (std::isfinite(*item.number) && std::fabs(*item.number) < 1e15)
                    labels.bpm = acceptedBPM(std::trunc(*item.number));
            } else if (item.text) {
                labels.bpm = roundedBPM(*item.text);
            }
        } else if (isKey && !labels.key && item.text) {
            labels.key = keyFromTag(*item.text);
        }
    }
    return labels;
}

std::optional<std::int64_t> FileLabels::acidTempo(const QString& path) {
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension != "wav" && extension != "wave") return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF")) return std::nullopt;
    qint64 offset = 12;
    for (int i = 0; i < 64; ++i) {
        if (!file.seek(offset)) return std::nullopt;
        const QByteArray header = file.read(8);
        if (header.size() < 8) return std::nullopt;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("acid") && size >= 24) {
            const QByteArray payload = file.read(24);
            if (payload.size() == 24) {
                float tempo = 0;
                // The tempo is a 32-bit float at byte 20 of the payload, which is why the chunk
                // must hold at least 24 bytes.
                const quint32 bits = qFromLittleEndian<quint32>(payload.constData() + 20);
                std::memcpy(&tempo, &bits, sizeof tempo);
                if (!std::isfinite(tempo)) return std::nullopt;
                return acceptedBPM(std::round(static_cast<double>(tempo)));
            }
        }
        // A chunk of odd size is followed by a pad byte: size 25 moves on by 8 + 25 + 1 = 34. The
        // 64-bit sum keeps a size near 4 GB from wrapping.
        offset += 8 + static_cast<qint64>(size) + (size % 2);
    }
    return std::nullopt;
}

FileLabels FileLabels::read(const QString& path) {
    const FileLabels name = fromName(QFileInfo(path).completeBaseName());
    const FileLabels info = fromInfoDictionary(path);
    const FileLabels tags = fromTags(path);
    const auto acid = acidTempo(path);

    FileLabels labels;
    labels.key = info.key ? info.key : tags.key ? tags.key : name.key;
    labels.bpm = info.bpm ? info.bpm : tags.bpm ? tags.bpm : acid ? acid : name.bpm;
    // Only a key taken from the name can have an unknown mode.
    labels.keyEitherMode = (info.key || tags.key) ? false : name.keyEitherMode;
    labels.bpmGuess = name.bpmGuess;
    return labels;
}

}  // namespace kiv
