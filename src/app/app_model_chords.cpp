/*
 * Tells a single click on a chord from a double click. The first click waits 250 ms before the
 * chord plays; a second click on the same chord within that time trims the clip to the chord
 * instead. The selection is remembered with the click, so a change of selection in between leads
 * to neither.
 */
#include "app/app_model.h"

#include "analysis/note_names.h"
#include "library/export/export_cache.h"

#include <algorithm>
#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto chordClickDelay = 250ms;

}  // namespace

void AppModel::chordClicked(int index) {
    // Cancelled in both cases: a double click must not be followed by playback, and a click on
    // another chord starts a new delay.
    cancelTask(chordClickTask);
    if (pendingChordClick_ && pendingChordClick_->index == index && pendingChordClick_->clip == selectedID_) {
        setPendingChordClick(std::nullopt);
        keepChord(index);
        return;
    }
    const std::optional<QUuid> clip = selectedID_;
    setPendingChordClick(PendingChordClick{index, clip});
    chordClickTask = after(chordClickDelay, [this, index, clip] { playChordAfterClickDelay(index, clip); });
}

void AppModel::playChordAfterClickDelay(int index, std::optional<QUuid> clip) {
    setPendingChordClick(std::nullopt);
    if (selectedID_ == clip && !popups_->popup()) playback_->playChord(index);
}

void AppModel::keepChord(int index) {
    cancelTask(chordClickTask);
    const Recording* selected = selectedRecordingPointer();
    if (take_->isRecording() || !selected || index < 0 || static_cast<std::size_t>(index) >= selected->chords.size() ||
        !(selected->duration > 0))
        return;
    const Recording before = *selected;
    playback_->stop();

    const ChordSpan& chord = before.chords[static_cast<std::size_t>(index)];
    Recording kept = before;
    kept.inF = std::clamp(chord.start / before.duration, 0.0, 1.0);
    kept.outF = std::max(kept.inF, std::min(chord.end / before.duration, 1.0));
    // Without a tempo a beat counts as 0.5 s, as at 120 BPM.
    const double beat = before.beatTempo() ? 60.0 / *before.beatTempo() : 0.5;
    const double beatFraction = beat / before.duration;
    // Grows to the right first and takes what is lacking from the left. From 0.95 with a width of
    // 0.08, the end stops at 1 and the start moves back to 0.92.
    const auto widen = [&kept](double width) {
        kept.outF = std::min(kept.inF + width, 1.0);
        kept.inF = std::max(kept.outF - width, 0.0);
    };
    const double span = kept.outF - kept.inF;
    // The least width is one beat or 0.08 of the clip, whichever is smaller. With a beat of 0.5 s,
    // a 10 s clip has a least width of 0.05, and a 5 s clip, where a beat would be 0.1, has 0.08.
    if (beatFraction < 0.08 && span < beatFraction) widen(beatFraction);
    else if (beatFraction >= 0.08 && span < 0.08) widen(0.08);
    if (kept == before) return;

    commitRecording(kept);
    clipExport_->exports().invalidate(kept.id);
    history_->push(Change{Change::Update{before, kept, QStringLiteral("Trim")}});
    Q_EMIT announcement(QStringLiteral("Kept ") + sharpSpelling(chord.name));
}

}  // namespace kiv
