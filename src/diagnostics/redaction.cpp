/*
 * Replaces personal data in text by running an ordered list of regular expressions, each over the
 * output of the one before. The constructor compiles the list once from the given names, titles
 * and home folder; apply() only walks it. Order matters: paths go first while they are still
 * whole, and clip titles go before names so that a name inside a title doesn't break the title's
 * match.
 */
#include "diagnostics/redaction.h"

#include "platform/core/account.h"

#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace kiv {
namespace {

// Matches one character that may belong to a path segment; the characters listed are the ones it
// refuses.
const QString pathStop = QStringLiteral(R"([^/\s"'“”‘’:,;()\[\]])");
// Spaces are allowed here because disk names have them: "/Volumes/My Disk/a.wav" becomes
// "/Volumes/‹disk›/a.wav".
const QString diskStop = QStringLiteral(R"([^/\n"“”])");

// Counts what a reader sees as characters: an e with a combining accent is one, where size() gives
// two.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// Escapes a replacement so that QString::replace takes it literally.
QString literal(QString text) { return text.replace('\\', "\\\\"); }

}  // namespace

// Words that rule 6 must leave alone, so "What's New" keeps its first word.
const QStringList& Redaction::nonNameWords() {
    static const QStringList words{"It",    "That",  "There",   "What",   "Here",   "Who",
                                   "Where", "Let",   "He",      "She",    "Mac",    "Apple",
                                   "Spotify", "Safari", "Chrome", "Music", "Tarsel"};
    return words;
}

std::vector<Redaction::Rule> Redaction::wordRules(const QStringList& words, qsizetype minimumLength,
                                                  QRegularExpression::PatternOptions options,
                                                  const QString& replacement) {
    QStringList kept;
    for (const QString& word : words)
        if (graphemeCount(word) >= minimumLength) kept << word;
    // Were "Intro" replaced before "Intro Take", the longer title would no longer match and "Take"
    // would remain.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QString& a, const QString& b) { return graphemeCount(a) > graphemeCount(b); });
    std::vector<Rule> rules;
    for (const QString& word : kept) {
        // The lookarounds refuse a letter or digit on either side: "Ann" is found in "Ann's" but
        // not in "Annex".
        QRegularExpression pattern("(?<![\\p{L}\\p{N}])" + QRegularExpression::escape(word) + "(?![\\p{L}\\p{N}])",
                                   options);
        pattern.optimize();
        rules.push_back({std::move(pattern), literal(replacement)});
    }
    return rules;
}

Redaction::Redaction(QStringList names, QStringList titles, QString homeFolder)
    : names_(std::move(names)), titles_(std::move(titles)), homeFolder_(std::move(homeFolder)) {
    std::vector<Rule> rules;
    const auto add = [&rules](const QString& pattern, const QString& replacement,
                              QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption) {
        QRegularExpression expression(pattern, options);
        if (!expression.isValid()) return;
        expression.optimize();
        rules.push_back({std::move(expression), replacement});
    };
    // 1. Home folders: the account's real one, then any folder directly under /Users or /home.
    if (homeFolder_.size() > 1)
        add(QRegularExpression::escape(homeFolder_) + "(?!" + pathStop + ")", "~");
    // The rule above won't cut "/home/ann" out of "/home/anna"; these two take the whole segment
    // instead.
    add("/Users/" + pathStop + "+", "~");
    add("/home/" + pathStop + "+", "~");
    // 2. External disks; the user segment of a mount path is left to the name rules.
    add("/Volumes/" + diskStop + "+", "/Volumes/‹disk›");
    // "/run/media/ann/USB/a.wav" becomes "/run/media/ann/‹disk›/a.wav"; without "/run" the first
    // group is empty.
    add("(/run)?/media/(" + diskStop + "+)/" + diskStop + "+", "\\1/media/\\2/‹disk›");
    // 3. E-mail addresses.
    add(R"([A-Z0-9._%+\-]+@[A-Z0-9.\-]+\.[A-Z]{2,})", "‹email›", QRegularExpression::CaseInsensitiveOption);
    // 4. Clip titles, longest first, exact case.
    for (Rule& rule : wordRules(titles_, 4, QRegularExpression::NoPatternOption, "‹clip›")) rules.push_back(std::move(rule));
    // 5. The user's names, longest first, any case.
    for (Rule& rule : wordRules(names_, 3, QRegularExpression::CaseInsensitiveOption, "‹name›"))
        rules.push_back(std::move(rule));
    // 6. A person's name in front of a device word ("Anna’s iPhone").
    add("(?<![\\p{L}\\p{N}])(?!(?:" + nonNameWords().join('|') +
            ")['’])\\p{Lu}\\p{Ll}[\\p{L}\\p{M}\\-]*(?=['’]s (?:\\p{Lu}|iPhone|iPad|iMac|iPod))",
        "‹name›");
    rules_ = std::make_shared<const std::vector<Rule>>(std::move(rules));
}

QString Redaction::apply(const QString& text) const {
    QString result = text;
    for (const Rule& rule : *rules_) result.replace(rule.pattern, rule.replacement);
    return result;
}

// "ann" and "Ann Lee" give ann, Ann Lee, Ann and Lee, so that a part standing alone is found too.
QStringList Redaction::accountNames(const QString& shortName, const QString& fullName) {
    QStringList names{shortName, fullName};
    names += fullName.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
    names.removeAll(QString());
    names.removeDuplicates();
    return names;
}

// The account is read once, on the first call; later changes to it are not seen.
const Redaction& Redaction::shared() {
    static const Redaction redaction = [] {
        const Account account = Account::current();
        return Redaction(accountNames(account.shortName, account.fullName), {}, account.home);
    }();
    return redaction;
}

}  // namespace kiv
