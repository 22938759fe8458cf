#pragma once

#include "library/recording.h"

#include <QList>
#include <QUuid>

#include <vector>

namespace kiv {

// The clips a search keeps, read in place in the library's list rather than copied: a keystroke over
// thousands of clips copies none of them. Valid until the library's list or the query changes.
class FilteredClips {
public:
    FilteredClips(const QList<Recording>& clips, const std::vector<qsizetype>& positions)
        : clips_(&clips), positions_(&positions) {}

    qsizetype size() const { return static_cast<qsizetype>(positions_->size()); }
    bool empty() const { return positions_->empty(); }
    const Recording& operator[](qsizetype row) const { return (*clips_)[position(row)]; }
    // Where the row's clip stands in the library's list.
    qsizetype position(qsizetype row) const { return (*positions_)[static_cast<std::size_t>(row)]; }

    // The row of the clip with that id, or -1.
    qsizetype rowOf(const QUuid& id) const {
        for (qsizetype row = 0; row < size(); ++row)
            if ((*this)[row].id == id) return row;
        return -1;
    }

private:
    const QList<Recording>* clips_;
    const std::vector<qsizetype>* positions_;
};

}  // namespace kiv
