/*
 * Holds the settings sheet's fixed words as constants built once at start-up, and picks the lines
 * that depend on the current settings through small stateless functions. Most constants pass
 * through keepLastWord, and qualityDetail does the same at call time because its line is put
 * together from two pieces.
 */
#include "views/texts/settings_texts.h"

namespace kiv {

namespace {

// Joins the last word with a no-break space.
QString keepLastWord(const QString& text) {
    QString joined = text;
    // The text must contain a space: without one lastIndexOf gives -1, which is no valid index. A
    // single word such as "Settings" is therefore stored without this call.
    joined[joined.lastIndexOf(' ')] = QChar(0x00A0);
    return joined;
}

// Ends both quality lines, so the space joined there is the one before "change."
const QString dontChange = QStringLiteral("MP3 and M4A don\u2019t change.");

}  // namespace

const QString SettingsTexts::heading = QStringLiteral("Settings");
const QString SettingsTexts::shortcutTitle = QStringLiteral("Record shortcut");
const QString SettingsTexts::menuBarTitle = keepLastWord(QStringLiteral("Show in menu bar"));
const QString SettingsTexts::normalizeTitle = keepLastWord(QStringLiteral("Normalize volume"));
const QString SettingsTexts::normalizeDetail = keepLastWord(QStringLiteral("Brings quiet clips up."));
const QString SettingsTexts::qualityTitle = keepLastWord(QStringLiteral("Export quality"));
const QString SettingsTexts::sharingTitle = keepLastWord(QStringLiteral("Share anonymous usage"));
const QString SettingsTexts::sharingDetail = keepLastWord(QStringLiteral("Counts only. Never your audio or file names."));
const QString SettingsTexts::pressKeys = QStringLiteral("Press keys");
const QString SettingsTexts::shortcutUnavailable = keepLastWord(QStringLiteral("Not available on this desktop."));

QString SettingsTexts::qualityWord(const QString& quality) {
    // The match is exact and case-sensitive, and any other word, an empty one included, reads as
    // "Standard".
    return quality == QLatin1String("studio") ? QStringLiteral("Studio") : QStringLiteral("Standard");
}

QString SettingsTexts::qualityDetail(const QString& quality) {
    if (quality == QLatin1String("studio"))
        return keepLastWord(QStringLiteral("24-bit WAV and AIFF, up to 96 kHz. Bigger files. ") + dontChange);
    return keepLastWord(QStringLiteral("16-bit, 48 kHz WAV and AIFF. ") + dontChange);
}

QString SettingsTexts::shortcutDetail(const QString& note, bool available, bool capturing) {
    if (!note.isEmpty()) return note;
    // The unavailable line is held back while keys are being captured. A note has already won over
    // both.
    if (!available && !capturing) return shortcutUnavailable;
    return {};
}

QString SettingsTexts::onOff(bool on) { return on ? QStringLiteral("On") : QStringLiteral("Off"); }

}  // namespace kiv
