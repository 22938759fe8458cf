/*
 * Turns a clip list into shared values by comparing it with the snapshot before it. The hash is an
 * index of last_, so whatever replaces last_ also clears it.
 */
#include "app/saved_clips.h"

namespace kiv {

SavedClips::Snapshot SavedClips::snapshot(const QList<Recording>& clips) {
    Snapshot next;
    next.reserve(static_cast<std::size_t>(clips.size()));
    for (qsizetype i = 0; i < clips.size(); ++i) {
        const Recording& clip = clips[i];
        // Most saves follow an edit of one clip: the rest stand where they stood.
        const auto at = static_cast<std::size_t>(i);
        // With A, B, C saved and A now removed, B at index 0 meets A's id, so it is found through
        // the hash instead.
        std::shared_ptr<const Recording> kept = at < last_.size() && last_[at]->id == clip.id ? last_[at] : lastByID(clip.id);
        // An edited clip keeps its id, so a matching id isn't enough and the whole value is
        // compared.
        if (!kept || !(*kept == clip)) kept = std::make_shared<const Recording>(clip);
        next.push_back(std::move(kept));
    }
    last_ = next;
    byID_.clear();
    return next;
}

SavedClips::Snapshot SavedClips::copies(const QList<Recording>& clips) {
    Snapshot copied;
    copied.reserve(static_cast<std::size_t>(clips.size()));
    for (const Recording& clip : clips) copied.push_back(std::make_shared<const Recording>(clip));
    return copied;
}

void SavedClips::prime(Snapshot copies) {
    if (!last_.empty()) return;
    last_ = std::move(copies);
    byID_.clear();
}

std::shared_ptr<const Recording> SavedClips::lastByID(const QUuid& id) {
    if (byID_.isEmpty()) {
        byID_.reserve(static_cast<qsizetype>(last_.size()));
        for (const auto& clip : last_) byID_.insert(clip->id, clip);
    }
    return byID_.value(id);
}

}  // namespace kiv
