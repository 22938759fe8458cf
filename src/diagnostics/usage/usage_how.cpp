/*
 * Maps each way of starting a take to its word, and finds the way for a word by trying that same
 * mapping.
 */
#include "diagnostics/usage/usage_how.h"

namespace kiv {

QString usageHowWord(UsageHow how) {
    switch (how) {
    case UsageHow::window: return QStringLiteral("window");
    case UsageHow::menubar: return QStringLiteral("menubar");
    case UsageHow::shortcut: return QStringLiteral("shortcut");
    }
    return QStringLiteral("window");
}

std::optional<UsageHow> usageHowFromWord(const QString& word) {
    // An enumerator missing from this list would have a word that cannot be read back.
    for (const UsageHow how : {UsageHow::window, UsageHow::menubar, UsageHow::shortcut})
        if (usageHowWord(how) == word) return how;
    return std::nullopt;
}

}  // namespace kiv
