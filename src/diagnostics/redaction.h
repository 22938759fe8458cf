#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kiv {

// Takes personal information out of diagnostic text: home folders become "~", external disks
// "/Volumes/‹disk›" (or ".../media/<user>/‹disk›"), e-mail addresses "‹email›", clip titles "‹clip›",
// the user's names and person names in front of a device word "‹name›". An immutable value; `apply`
// is safe from any thread.
class Redaction final {
public:
    Redaction() : Redaction(QStringList{}, QStringList{}) {}
    Redaction(QStringList names, QStringList titles, QString homeFolder = {});

    const QStringList& names() const { return names_; }
    const QStringList& titles() const { return titles_; }
    const QString& homeFolder() const { return homeFolder_; }

    QString apply(const QString& text) const;

    // The process-wide rules of the diagnostics log: the account's names and home folder, no titles.
    static const Redaction& shared();
    static QStringList accountNames(const QString& shortName, const QString& fullName);
    static const QStringList& nonNameWords();

private:
    struct Rule {
        QRegularExpression pattern;
        QString replacement;  // may hold \1-style references only for rules that need them
    };
    static std::vector<Rule> wordRules(const QStringList& words, qsizetype minimumLength,
                                       QRegularExpression::PatternOptions options, const QString& replacement);

    QStringList names_;
    QStringList titles_;
    QString homeFolder_;
    std::shared_ptr<const std::vector<Rule>> rules_;
};

}  // namespace kiv
