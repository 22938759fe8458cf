#include "app/app_model.h"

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

bool matches(const SearchQuery& query, const Recording& clip) {
    const QString title = clip.title.toLower();
    QSet<QString> words;
    bool wordsMade = false;
    const auto titleWords = [&]() -> const QSet<QString>& {
        if (!wordsMade) words = AppModel::titleWords(clip.title);
        wordsMade = true;
        return words;
    };
    for (const SearchQuery::Term& term : query.terms) {
        if (const auto* text = std::get_if<SearchQuery::Text>(&term)) {
            if (!title.contains(text->text)) return false;
        } else if (const auto* key = std::get_if<SearchQuery::Key>(&term)) {
            if (!matchesKey(*key, clip, titleWords())) return false;
        } else if (const auto* tempo = std::get_if<SearchQuery::Tempo>(&term)) {
            if (!matchesTempo(*tempo, clip, titleWords())) return false;
        }
    }
    return true;
}

}  // namespace

QSet<QString> AppModel::titleWords(const QString& title) {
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

QList<Recording> AppModel::filteredRecordings() const {
    const SearchQuery parsed = SearchQuery::parse(query_);
    if (parsed.terms.empty()) return recordings_;
    QList<Recording> kept;
    for (const Recording& clip : recordings_)
        if (matches(parsed, clip)) kept.push_back(clip);
    return kept;
}

void AppModel::select(const QUuid& id) {
    if (isRecording()) return;
    if (!editing_.isNone()) commitRename();
    if (selectedID_ == id) return;
    setSelectedID(id);
    setZoomWindow(std::nullopt);
    setTrimDrag(std::nullopt);
    keyboardFocusedChord.reset();
    stopPlayback();
    closePopup();
}

void AppModel::moveSelection(int by) {
    const QList<Recording> list = filteredRecordings();
    if (isRecording() || list.empty()) return;
    std::size_t target = 0;
    const auto selected = std::find_if(list.begin(), list.end(),
                                       [&](const Recording& clip) { return selectedID_ == clip.id; });
    if (selected != list.end()) {
        const auto position = static_cast<long long>(selected - list.begin()) + by;
        target = static_cast<std::size_t>(std::clamp<long long>(position, 0, static_cast<long long>(list.size()) - 1));
    }
    const QUuid id = list[target].id;
    select(id);
    setScrollTarget(id);
}

void AppModel::selectFirstClip() {
    const QList<Recording> list = filteredRecordings();
    if (list.empty()) return;
    const QUuid id = list.front().id;
    select(id);
    setScrollTarget(id);
}

void AppModel::beginRename(const QUuid& id) {
    if (isRecording() || indexOf(id) < 0) return;
    if (!editing_.isNone()) commitRename();
    if (selectedID_ != id) {
        setSelectedID(id);
        stopPlayback();
    }
    closePopup();
    const int index = indexOf(id);
    if (index < 0) return;
    setDraftTitle(recordings_[index].title);
    setEditing(Editing::ofRow(id));
    setScrollTarget(id);
}

void AppModel::commitRename() {
    std::optional<QUuid> id;
    switch (editing_.kind) {
    case Editing::Kind::none: return;
    case Editing::Kind::row: id = editing_.row; break;
    case Editing::Kind::title:
        if (const Recording* clip = selectedRecordingPointer()) id = clip->id;
        break;
    }
    setEditing(Editing::none());
    const QString title = draftTitle_.trimmed();
    const int index = id ? indexOf(*id) : -1;
    if (title.isEmpty() || index < 0) return;
    const Recording before = recordings_[index];
    if (before.title == title) return;
    renameRecording(before.id, title);
    pushUpdateIfChanged(before, QStringLiteral("Rename"));
}

void AppModel::renameRecording(const QUuid& id, const QString& title) {
    updateRecording(id, [&](Recording& clip) { clip.title = title; });
}

void AppModel::setTrimEdge(const QUuid& id, TrimRules::Handle handle, double fraction) {
    updateRecording(id, [&](Recording& clip) {
        (handle == TrimRules::Handle::start ? clip.inF : clip.outF) = fraction;
    });
}

void AppModel::pushUpdateIfChanged(const Recording& before, const QString& action) {
    const int index = indexOf(before.id);
    if (index < 0) return;
    const Recording& now = recordings_[index];
    if (now == before) return;
    pushUndo(Change{Change::Update{before, now, action}});
}

}  // namespace kiv
