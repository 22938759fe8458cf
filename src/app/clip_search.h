#pragma once

#include "app/filtered_clips.h"
#include "library/recording.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace kiv {

// The clips a search query keeps, remembered until the query or the clips change: the list view and the
// keyboard read it many times per keystroke, and lower-casing 10,000 titles on every read showed. The
// result is the matching clips' positions; copying the clips themselves cost more than the matching.
class ClipSearch {
public:
    // The clips of `clips` that match `query`, in their order, read in place.
    FilteredClips filter(const QList<Recording>& clips, const QString& query);
    // The same clips copied out (all of them, shared, for an empty query); made once per result.
    const QList<Recording>& copies(const QList<Recording>& clips, const QString& query);
    // Forget the result (the query changed).
    void queryChanged() {
        positions_.reset();
        copies_.reset();
    }
    // Forget the result and the lower-cased titles (a clip was added, removed or changed).
    void clipsChanged();

    // The lower-cased words of a title: runs of letters, digits, '#', '♯' and '♭'.
    static QSet<QString> titleWords(const QString& title);

private:
    void index(const QList<Recording>& clips);

    std::vector<QString> lowerTitles_;
    bool indexed_ = false;
    std::optional<std::vector<qsizetype>> positions_;
    std::optional<QList<Recording>> copies_;
};

}  // namespace kiv
