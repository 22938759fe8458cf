/*
 * Turns clip, export and note state into the words and numbers the player shows. The functions
 * keep no state of their own: callers pass in the current values and get text back. Export waits
 * take two stages, since waitWords first sorts a wait into words for one button or the other, and
 * shareTitle, exportTitle and waitValue then read that result. The shortcut tips all go through
 * shortcutText, so their keys are spelled alike.
 */
#include "views/texts/player_texts.h"

#include "analysis/key_names.h"
#include "analysis/note_names.h"
#include "library/time_text.h"

#include <QKeySequence>

#include <algorithm>

namespace kiv::PlayerTexts {

double timerSeconds(const Recording& clip, bool playbackActive, double playheadPosition) {
    // The handles are fractions of the duration: 0.25 to 0.75 of 60 seconds keeps 30. The floor of
    // zero also matters to the clamp below, whose upper bound must not be less than its lower one.
    const double kept = std::max((clip.outF - clip.inF) * clip.duration, 0.0);
    // A chord may begin before the start handle or end after the end handle: the reading stays in the
    // kept part.
    return playbackActive ? std::clamp(playheadPosition, 0.0, kept) : kept;
}

std::pair<QString, QString> timerParts(double seconds) {
    const QString text = minutesSecondsTenths(seconds);
    const qsizetype dot = text.indexOf(u'.');
    // With no dot the whole text is the main part. Otherwise the dot goes with the fraction, so
    // the two parts joined give the text back.
    if (dot < 0) return {text, QString()};
    return {text.left(dot), text.mid(dot)};
}

QString keyDisplay(const QString& key) {
    QString shown = sharpSpelling(key);
    // Both words have five letters, so dropping two leaves "min" or "maj": "A minor" becomes "A
    // min".
    if (shown.endsWith(QStringLiteral(" minor")) || shown.endsWith(QStringLiteral(" major"))) shown.chop(2);
    return shown;
}

QString tempoAlternativeHint(std::int64_t alternative, std::int64_t bpm) {
    // Only the direction is compared, not the ratio: 60 offered for 120 reads "half", 240 reads
    // "double".
    return QStringLiteral("Could be ") + (bpm < alternative ? QStringLiteral("double") : QStringLiteral("half")) +
           QStringLiteral(" time. Click to use ") + QString::number(alternative) + QStringLiteral(" BPM");
}

std::vector<StatPart> stats(const Recording& clip) {
    std::vector<StatPart> parts;
    if (clip.fromFile && !clip.analyzed) {
        parts.push_back({StatPart::Kind::listening, {}, {}, {}, {}});
        parts.push_back({StatPart::Kind::listening, {}, {}, {}, {}});
    }
    if (clip.analyzed && clip.key) {
        // The last field keeps the uncut key, so that speech says "minor" where the row shows
        // "min".
        StatPart key{StatPart::Kind::key, keyDisplay(*clip.key), {}, {}, sharpSpelling(*clip.key)};
        if (clip.keyAlt) {
            key.secondary = keyDisplay(*clip.keyAlt);
            key.secondaryHelp = keyAlternativeHint(*clip.key, *clip.keyAlt);
        }
        parts.push_back(key);
    }
    // A clip that is neither from a file nor analysed gets a tempo part even without a BPM, with
    // whatever bpmLabel gives as its value.
    if (clip.bpm || !(clip.fromFile || clip.analyzed)) {
        StatPart tempo{StatPart::Kind::tempo, clip.bpmLabel(), {}, {}, {}};
        if (clip.analyzed && clip.bpmAlt) tempo.secondary = QString::number(*clip.bpmAlt);
        if (clip.bpm && clip.bpmAlt) tempo.secondaryHelp = tempoAlternativeHint(*clip.bpmAlt, *clip.bpm);
        parts.push_back(tempo);
    }
    return parts;
}

WaitWords waitWords(const std::optional<ExportWait>& wait) {
    // No wait and a finished one both give empty words, which makes the titles fall back to their
    // resting text.
    if (!wait || wait->finishedAt) return {};
    WaitWords words;
    switch (wait->kind) {
    case ExportWait::Kind::copying: words.exportWord = QStringLiteral("Copying"); break;
    case ExportWait::Kind::saving: words.exportWord = QStringLiteral("Saving"); break;
    case ExportWait::Kind::preparing: words.shareWord = QStringLiteral("Preparing"); break;
    // Returns before the percentage is filled in, so a drag leaves all three fields empty.
    case ExportWait::Kind::drag: return {};
    }
    words.percent = wait->percentText();
    return words;
}

QString shareTitle(const WaitWords& words) { return words.shareWord.value_or(QStringLiteral("Share")); }

QString exportTitle(const WaitWords& words, bool copyFlash, bool saveFlash) {
    // The order sets the priority: a running wait hides both flashes, and "Copied" hides "Saved"
    // if both are on.
    if (words.exportWord) return *words.exportWord;
    if (copyFlash) return QStringLiteral("Copied");
    if (saveFlash) return QStringLiteral("Saved");
    return QStringLiteral("Export");
}

QString waitValue(const std::optional<QString>& word, const QString& percent) {
    // The percentage is ignored when there is no word, so a button that isn't waiting has no value
    // to read out.
    return word ? *word + u' ' + percent : QString();
}

QString shortcutText(QKeyCombination keys) {
    return QKeySequence(keys).toString(QKeySequence::NativeText);
}

QString commandKeyName() {
    // Qt names a modifier only inside a combination ("Ctrl+E"): take the part before the key.
    QString combination = shortcutText(Qt::ControlModifier | Qt::Key_E);
    // In "Ctrl+E" the last plus is at index 4, and the four characters before it are "Ctrl".
    const qsizetype plus = combination.lastIndexOf(u'+');
    return plus > 0 ? combination.left(plus) : combination;
}

QString exportShortcut() { return shortcutText(Qt::ControlModifier | Qt::Key_E); }
QString deleteTip() { return QStringLiteral("Move to Trash (") + shortcutText(QKeyCombination(Qt::Key_Backspace)) + u')'; }
QString exportTip() { return QStringLiteral("Copy or save the clip (") + exportShortcut() + u')'; }

std::optional<QString> freeMoveText(bool hasGrid, bool trimDragging, bool stepFlash, bool movingFreely) {
    // Without a grid there is nothing to move free of, so no hint appears even during a drag.
    if (!hasGrid || !(trimDragging || stepFlash)) return std::nullopt;
    if (movingFreely) return QStringLiteral("Moving freely");
    return QStringLiteral("Hold ") + commandKeyName() + QStringLiteral(" to move freely");
}

SilentNoteTexts silentNote(const SilentTakeNote& note) {
    switch (note.kind) {
    case SilentTakeNote::Kind::noAccess:
        // The no-break space holds the last two words on one line. The closing true marks this
        // note as the one that opens the settings.
        return {QString::fromUtf8("Allow KIV to record your Mac\u2019s\u00a0audio"),
                QString::fromUtf8("In System Settings, go to Privacy & Security, then Screen & System Audio "
                                  "Recording, and turn on\u00a0KIV."),
                true};
    case SilentTakeNote::Kind::silent: return {QString::fromUtf8("Only silence in this\u00a0take"), {}, false};
    case SilentTakeNote::Kind::silentFile: return {QString::fromUtf8("Only silence in this\u00a0file"), {}, false};
    case SilentTakeNote::Kind::silentInput: {
        // The name never wraps: its spaces are no-break ones.
        QString name = note.sourceName;
        name.replace(u' ', QChar(0x00a0));
        return {QStringLiteral("Nothing came in from ") + name,
                QString::fromUtf8("Check it\u2019s turned up, or pick another input in Source, then record\u00a0again."),
                false};
    }
    }
    return {};
}

QString settingsButtonHelp() {
    return QString::fromUtf8("Open Privacy & Security \u203a Screen & System Audio Recording");
}

}  // namespace kiv::PlayerTexts
