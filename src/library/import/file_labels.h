#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kiv {

// The key and tempo an audio file states about itself: in its info dictionary, its tags, a WAV
// acid chunk or its name (loop_Am_120bpm). Keys are key names (A minor, E♭ major).
struct FileLabels {
    std::optional<QString> key;
    std::optional<std::int64_t> bpm;  // always within 40...300
    bool keyEitherMode = false;       // the key came from a bare note name: the mode is unknown
    std::optional<std::int64_t> bpmGuess;  // a bare number in the name, within 60...200
    bool operator==(const FileLabels&) const = default;

    // Every source that cannot be read contributes nothing; never fails.
    static FileLabels read(const QString& path);

    static FileLabels fromName(const QString& name);
    static FileLabels fromInfoDictionary(const QString& path);
    static FileLabels fromTags(const QString& path);
    static std::optional<std::int64_t> acidTempo(const QString& path);
    static std::optional<QString> keyFromTag(const QString& text);
    static std::optional<QString> keyFromNote(const QString& note, bool minor);
};

// The capture groups of the first match of `pattern` in `text`, leaving out groups that took no
// part; nothing when there is no match or the pattern does not compile.
std::optional<QStringList> firstMatchGroups(const QString& pattern, const QString& text);

}  // namespace kiv
