#pragma once

#include "analysis/chord_span.h"
#include "library/unread_chords.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace kiv {

// A clip's chords, shared between copies of the clip until one of them changes them. A clip is copied
// whole at every edit and at every save's snapshot; its chords are most of its size and rarely change.
// Reading is as from a const std::vector; writing goes through edit(), which copies the spans first
// when another copy still shares them. Chords read from library.json stay unread until first asked for.
class ChordList final {
public:
    using value_type = ChordSpan;
    using size_type = std::size_t;
    using const_iterator = std::vector<ChordSpan>::const_iterator;
    using iterator = const_iterator;

    ChordList() = default;
    ChordList(std::vector<ChordSpan> spans)  // NOLINT(google-explicit-constructor): assigned from analysis results
        : spans_(spans.empty() ? nullptr : std::make_shared<std::vector<ChordSpan>>(std::move(spans))) {}
    ChordList(std::initializer_list<ChordSpan> spans) : ChordList(std::vector<ChordSpan>(spans)) {}
    explicit ChordList(std::shared_ptr<const UnreadChords> unread) : unread_(std::move(unread)) {}

    const std::vector<ChordSpan>& spans() const {
        if (unread_) return unread_->spans();
        return spans_ ? *spans_ : none();
    }
    // The text the chords were read from while they are unchanged; null once changed or when made here.
    const UnreadChords* unread() const { return unread_.get(); }
    operator const std::vector<ChordSpan>&() const { return spans(); }  // NOLINT(google-explicit-constructor)

    // The spans to change in place, no longer shared with any other copy.
    std::vector<ChordSpan>& edit() {
        if (unread_) {
            spans_ = std::make_shared<std::vector<ChordSpan>>(unread_->spans());
            unread_.reset();
            return *spans_;
        }
        if (!spans_) spans_ = std::make_shared<std::vector<ChordSpan>>();
        else if (spans_.use_count() != 1) spans_ = std::make_shared<std::vector<ChordSpan>>(*spans_);
        else std::atomic_thread_fence(std::memory_order_acquire);  // after the reads of a copy released elsewhere
        return *spans_;
    }

    size_type size() const { return spans().size(); }
    bool empty() const { return spans().empty(); }
    const ChordSpan& operator[](size_type i) const { return spans()[i]; }
    const ChordSpan& at(size_type i) const { return spans().at(i); }
    const ChordSpan& front() const { return spans().front(); }
    const ChordSpan& back() const { return spans().back(); }
    const_iterator begin() const { return spans().begin(); }
    const_iterator end() const { return spans().end(); }

    void clear() {
        spans_.reset();
        unread_.reset();
    }
    void push_back(ChordSpan span) { edit().push_back(std::move(span)); }

    friend bool operator==(const ChordList& a, const ChordList& b) {
        return (a.spans_ == b.spans_ && a.unread_ == b.unread_) || a.spans() == b.spans();
    }

private:
    static const std::vector<ChordSpan>& none() {
        static const std::vector<ChordSpan> none;
        return none;
    }

    std::shared_ptr<std::vector<ChordSpan>> spans_;
    std::shared_ptr<const UnreadChords> unread_;  // set only while spans_ is not
};

}  // namespace kiv
