/*
 * Finds the positions of the clips that satisfy every term of a parsed query, and caches them
 * until they are reset. filter() parses the query and tests each clip against a lower-cased title
 * from the index, which is built on first need and outlives query changes. copies() builds on
 * filter() and caches a list of its own. Neither cache is compared with its arguments, so the
 * caller must report a changed query or clip before reading again.
 */
#include "app/clip_search.h"

#include "analysis/note_names.h"
#include "library/search_query.h"

#include <algorithm>
#include <numeric>

namespace kiv {
namespace {

bool isTitleWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'#' || c == u'♯' || c == u'♭';
}

bool isTitleWord(QStringView word) {
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), isTitleWordCharacter);
}

// Whether `word` is one of the title's words (as titleWords splits it), without splitting the title.
bool hasTitleWord(const QString& lowerTitle, const QString& word) {
    // A term with a space or punctuation could still be found between word boundaries, but
    // titleWords would never yield it as one word.
    if (!isTitleWord(word)) return false;
    // The search goes on after a hit inside a longer word: for "am" in "cam am", position 1
    // follows a letter and fails, while position 4 passes.
    for (qsizetype at = lowerTitle.indexOf(word); at >= 0; at = lowerTitle.indexOf(word, at + 1)) {
        const qsizetype end = at + word.size();
        const bool startsWord = at == 0 || !isTitleWordCharacter(lowerTitle[at - 1]);
        const bool endsWord = end == lowerTitle.size() || !isTitleWordCharacter(lowerTitle[end]);
        if (startsWord && endsWord) return true;
    }
    return false;
}

bool matchesKey(const SearchQuery::Key& term, const Recording& clip, const QString& lowerTitle) {
    if (clip.key) {
        const QString& key = *clip.key;
        const qsizetype space = key.indexOf(u' ');
        // For "C# minor" the space is at 2 and "C#" gives the tonic. A key without a space gives
        // none, which leaves only the title to match.
        const auto tonic = space < 0 ? std::nullopt : pitchClass(QStringView(key).left(space));
        if (tonic && *tonic == term.tonic && key.endsWith(QStringLiteral("minor")) == term.minor) return true;
    }
    return hasTitleWord(lowerTitle, term.word);
}

bool matchesTempo(const SearchQuery::Tempo& term, const Recording& clip, const QString& lowerTitle) {
    // The bound is inclusive: a term of 120 accepts 119 through 121.
    if (clip.bpm && std::abs(*clip.bpm - term.bpm) <= 1) return true;
    return hasTitleWord(lowerTitle, term.word);
}

bool matches(const SearchQuery& query, const Recording& clip, const QString& lowerTitle) {
    for (const SearchQuery::Term& term : query.terms) {
        if (const auto* text = std::get_if<SearchQuery::Text>(&term)) {
            // Text matches anywhere in the title, even inside a word, unlike the key and tempo
            // words. The comparison is case-sensitive against a lower-cased title.
            if (!lowerTitle.contains(text->text)) return false;
        } else if (const auto* key = std::get_if<SearchQuery::Key>(&term)) {
            if (!matchesKey(*key, clip, lowerTitle)) return false;
        } else if (const auto* tempo = std::get_if<SearchQuery::Tempo>(&term)) {
            if (!matchesTempo(*tempo, clip, lowerTitle)) return false;
        }
    }
    return true;
}

}  // namespace

QSet<QString> ClipSearch::titleWords(const QString& title) {
    QSet<QString> words;
    const QString lower = title.toLower();
    qsizetype start = -1;
    // The extra step at i == size closes a word that ends the title: in "Riff in F#", "f#" starts
    // at 8 and is stored at 10.
    for (qsizetype i = 0; i <= lower.size(); ++i) {
        const bool inWord = i < lower.size() && isTitleWordCharacter(lower[i]);
        if (inWord && start < 0) start = i;
        if (!inWord && start >= 0) {
            words.insert(lower.mid(start, i - start));
            start = -1;
        }
    }
    return words;
}

void ClipSearch::clipsChanged() {
    queryChanged();
    indexed_ = false;
    lowerTitles_.clear();
}

void ClipSearch::index(const QList<Recording>& clips) {
    lowerTitles_.clear();
    lowerTitles_.reserve(static_cast<std::size_t>(clips.size()));
    for (const Recording& clip : clips) lowerTitles_.push_back(clip.title.toLower());
    indexed_ = true;
}

FilteredClips ClipSearch::filter(const QList<Recording>& clips, const QString& query) {
    if (positions_) return {clips, *positions_};
    std::vector<qsizetype>& kept = positions_.emplace();
    const SearchQuery parsed = SearchQuery::parse(query);
    if (parsed.terms.empty()) {
        kept.resize(static_cast<std::size_t>(clips.size()));
        std::iota(kept.begin(), kept.end(), qsizetype(0));
        return {clips, kept};
    }
    // The size check protects the indexing below; a title edited without changing the count is
    // noticed only through indexed_.
    if (!indexed_ || lowerTitles_.size() != static_cast<std::size_t>(clips.size())) index(clips);
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (matches(parsed, clips[i], lowerTitles_[static_cast<std::size_t>(i)])) kept.push_back(i);
    return {clips, kept};
}

const QList<Recording>& ClipSearch::copies(const QList<Recording>& clips, const QString& query) {
    if (copies_) return *copies_;
    const FilteredClips kept = filter(clips, query);
    // The kept clips are a subset, so equal sizes mean that all matched, and the QList can be
    // shared instead of copied clip by clip.
    if (kept.size() == clips.size()) return copies_.emplace(clips);
    QList<Recording>& list = copies_.emplace();
    list.reserve(kept.size());
    for (qsizetype row = 0; row < kept.size(); ++row) list.push_back(kept[row]);
    return list;
}

}  // namespace kiv
