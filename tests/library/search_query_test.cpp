/*
 * Checks that SearchQuery::parse turns typed text into a list of key, tempo and plain text terms.
 * Each row pairs an input with its exact terms, compared as a whole and in order, and the PrintTo
 * functions make a mismatch readable.
 */
#include "library/search_query.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kiv {

// Terms printed readably when a comparison fails (found by argument-dependent lookup, so not in the
// unnamed namespace).
void PrintTo(const SearchQuery::Key& key, std::ostream* out) {
    *out << "Key{" << key.tonic << ", " << (key.minor ? "minor" : "major") << ", \"" << key.word.toStdString() << "\"}";
}
void PrintTo(const SearchQuery::Tempo& tempo, std::ostream* out) {
    *out << "Tempo{" << tempo.bpm << ", \"" << tempo.word.toStdString() << "\"}";
}
void PrintTo(const SearchQuery::Text& text, std::ostream* out) { *out << "Text{\"" << text.text.toStdString() << "\"}"; }

namespace {

using Key = SearchQuery::Key;
using Tempo = SearchQuery::Tempo;
using Text = SearchQuery::Text;

TEST(SearchQuery, Parse) {
    struct Case { QString text; std::vector<SearchQuery::Term> terms; };
    // Tonics count semitones up from C, so A is 9, and they wrap around: cb is 11 and B# is 0. A
    // lone note letter is a major key; minor may follow as a word, but a separate m may not. Two
    // or three digits make a tempo, 05 included, while 7 and 1200 stay text. Words are kept in
    // lower case, and the wide space before major becomes a plain one.
    const Case cases[] = {
        {"", {}},
        {"   \t\n", {}},
        {"Am", {Key{9, true, "am"}}},
        {"F# minor", {Key{6, true, "f# minor"}}},
        {"eb", {Key{3, false, "eb"}}},
        {"a", {Key{9, false, "a"}}},
        {"be", {Text{"be"}}},
        {"c m", {Key{0, false, "c"}, Text{"m"}}},
        {"bbm", {Key{10, true, "bbm"}}},
        {"b minor", {Key{11, true, "b minor"}}},
        {"h minor", {Text{"h"}, Text{"minor"}}},
        {"120", {Tempo{120, "120"}}},
        {"120BPM", {Tempo{120, "120bpm"}}},
        {"96", {Tempo{96, "96"}}},
        {"120 bpm", {Tempo{120, "120"}, Text{"bpm"}}},
        {"7", {Text{"7"}}},
        {"1200", {Text{"1200"}}},
        {"05", {Tempo{5, "05"}}},
        {"-12", {Text{"-12"}}},
        {"dub techno 128", {Text{"dub"}, Text{"techno"}, Tempo{128, "128"}}},
        {"cb", {Key{11, false, "cb"}}},
        {"B#", {Key{0, false, "b#"}}},
        {QString::fromUtf16(u"E♭ maj"), {Key{3, false, QString::fromUtf16(u"e♭ maj")}}},
        {QString::fromUtf16(u"c\u2003major"), {Key{0, false, "c major"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SearchQuery::parse(c.text).terms, c.terms);
    }
}

}  // namespace
}  // namespace kiv
