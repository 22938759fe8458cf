/*
 * Orders two version strings by cutting each into runs and comparing the runs in pairs. runsOf
 * does the cutting, and in compare the first pair that differs decides, by rank when the kinds
 * differ and by value or text when they match. When the shared runs are all equal, the first extra
 * run of the longer version decides. No digits are converted to an integer, so long build numbers
 * cannot overflow.
 */
#include "maintenance/update_version.h"

#include <QString>

#include <vector>

namespace kiv::UpdateVersion {

namespace {

enum class Kind { number, period, word };

struct Run {
    Kind kind;
    QStringView text;
};

Kind kindOf(QChar c) {
    if (c.isDigit()) return Kind::number;
    if (c == u'.') return Kind::period;
    return Kind::word;
}

// "1.0b12" gives number, period, number, word, number. The runs are views into the caller's text
// and must not outlive it.
std::vector<Run> runsOf(QStringView version) {
    std::vector<Run> runs;
    qsizetype start = 0;
    while (start < version.size()) {
        if (version[start].isSpace()) {
            ++start;
            continue;
        }
        const Kind kind = kindOf(version[start]);
        qsizetype end = start + 1;
        // Each period is a run of its own, so "1..2" has two separators.
        while (kind != Kind::period && end < version.size() && !version[end].isSpace() &&
               kindOf(version[end]) == kind)
            ++end;
        runs.push_back({kind, version.mid(start, end - start)});
        start = end;
    }
    return runs;
}

// Numbers compare by value whatever their length and leading zeros.
int compareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    // Without leading zeros the longer number is the larger: "010" becomes "10" and beats "9".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int rank(Kind kind) {
    switch (kind) {
    case Kind::number: return 2;
    case Kind::period: return 1;
    case Kind::word: return 0;
    }
    return 0;
}

int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

int compare(QStringView a, QStringView b) {
    const std::vector<Run> left = runsOf(a);
    const std::vector<Run> right = runsOf(b);
    const std::size_t shared = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const Run& l = left[i];
        const Run& r = right[i];
        if (l.kind != r.kind) return rank(l.kind) < rank(r.kind) ? -1 : 1;
        const int order = l.kind == Kind::number ? compareNumbers(l.text, r.text) : l.text.compare(r.text);
        if (order != 0) return sign(order);
    }
    if (left.size() == right.size()) return 0;
    const bool leftLonger = left.size() > right.size();
    const Run& extra = leftLonger ? left[shared] : right[shared];
    const bool longerIsNewer = extra.kind != Kind::word;
    // For "1.0" against "1.0b1" the right side is longer and its extra run is a word: both flags
    // are false, so the result is 1.
    return leftLonger == longerIsNewer ? 1 : -1;
}

}  // namespace kiv::UpdateVersion
