#include "app/clip_search.h"

#include "analysis/note_names.h"
#include "library/search_query.h"

namespace kiv {
namespace {

bool isTitleWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c == u'#' || c == u'♯' || c == u'♭';
}

bool matchesKey(const SearchQuery::Key& term, const Recording& clip, const QSet<QString>& words) {
    if (words.contains(term.word)) return true;
    if (!clip.key) return false;
    const QString& key = *clip.key;
    const qsizetype space = key.indexOf(u' ');
    if (space < 0) return false;
    const auto tonic = pitchClass(QStringView(key).left(space));
    return tonic && *tonic == term.tonic && key.endsWith(QStringLiteral("minor")) == term.minor;
}

bool matchesTempo(const SearchQuery::Tempo& term, const Recording& clip, const QSet<QString>& words) {
    if (words.contains(term.word)) return true;
    return clip.bpm && std::abs(*clip.bpm - term.bpm) <= 1;
}

bool matches(const SearchQuery& query, const Recording& clip, const QString& lowerTitle) {
    QSet<QString> words;
    bool wordsMade = false;
    const auto titleWords = [&]() -> const QSet<QString>& {
        if (!wordsMade) words = ClipSearch::titleWords(clip.title);
        wordsMade = true;
        return words;
    };
    for (const SearchQuery::Term& term : query.terms) {
        if (const auto* text = std::get_if<SearchQuery::Text>(&term)) {
            if (!lowerTitle.contains(text->text)) return false;
        } else if (const auto* key = std::get_if<SearchQuery::Key>(&term)) {
            if (!matchesKey(*key, clip, titleWords())) return false;
        } else if (const auto* tempo = std::get_if<SearchQuery::Tempo>(&term)) {
            if (!matchesTempo(*tempo, clip, titleWords())) return false;
        }
    }
    return true;
}

}  // namespace

QSet<QString> ClipSearch::titleWords(const QString& title) {
    QSet<QString> words;
    const QString lower = title.toLower();
    qsizetype start = -1;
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
    result_.reset();
    indexed_ = false;
    lowerTitles_.clear();
}

void ClipSearch::index(const QList<Recording>& clips) {
    lowerTitles_.clear();
    lowerTitles_.reserve(static_cast<std::size_t>(clips.size()));
    for (const Recording& clip : clips) lowerTitles_.push_back(clip.title.toLower());
    indexed_ = true;
}

const QList<Recording>& ClipSearch::filter(const QList<Recording>& clips, const QString& query) {
    if (result_) return *result_;
    const SearchQuery parsed = SearchQuery::parse(query);
    if (parsed.terms.empty()) return result_.emplace(clips);
    if (!indexed_ || lowerTitles_.size() != static_cast<std::size_t>(clips.size())) index(clips);
    QList<Recording> kept;
    for (qsizetype i = 0; i < clips.size(); ++i)
        if (matches(parsed, clips[i], lowerTitles_[static_cast<std::size_t>(i)])) kept.push_back(clips[i]);
    return result_.emplace(std::move(kept));
}

}  // namespace kiv
