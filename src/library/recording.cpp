/*
 * Builds altered copies of a record and leaves the original as it was: one with chord names
 * spelled for another key, one with NaN and infinite numbers replaced. For the latter, a single
 * FiniteRepair takes the fields in turn, mends each value in place and gathers the names of those
 * it had to change.
 */
#include "library/recording.h"

#include "library/chord_respelling.h"

#include <algorithm>
#include <cmath>

namespace kiv {
namespace {

// Collects the names of the fields it had to repair.
class FiniteRepair final {
public:
    void required(double& value, const char* name) {
        if (std::isfinite(value)) return;
        value = 0;
        changed_ << QLatin1String(name);
    }
    // An absent value is valid and goes unreported; a bad one becomes absent, because 0 would read
    // as a real measurement.
    void optional(std::optional<double>& value, const char* name) {
        if (!value || std::isfinite(*value)) return;
        value.reset();
        changed_ << QLatin1String(name);
    }
    void optional(std::optional<float>& value, const char* name) {
        if (!value || std::isfinite(*value)) return;
        value.reset();
        changed_ << QLatin1String(name);
    }
    void chords(ChordList& list, const char* name) {
        const auto finite = [](const ChordSpan& span) { return std::isfinite(span.start) && std::isfinite(span.end); };
        // Left shared with the other copies unless a span needs the repair.
        if (std::all_of(list.begin(), list.end(), finite)) return;
        for (ChordSpan& span : list.edit()) {
            if (std::isfinite(span.start) && std::isfinite(span.end)) continue;
            // The two times are mended separately, so a good start survives a bad end.
            if (!std::isfinite(span.start)) span.start = 0;
            if (!std::isfinite(span.end)) span.end = 0;
            changed_ << QLatin1String(name);
        }
    }
    QStringList changed() const {
        // Several bad spans in one chord list add the same name several times; the caller gets it
        // once. Working on a copy keeps this method const.
        QStringList names = changed_;
        names.removeDuplicates();
        return names;
    }

private:
    QStringList changed_;
};

}  // namespace

Recording Recording::respellingChords(const std::optional<QString>& newKey) const {
    Recording result = *this;
    for (ChordSpan& chord : result.chords.edit()) chord.name = respelledChordName(chord.name, newKey);
    // The full take has its own chord list, which restoringFullTake later puts back, so it must
    // follow the same key or the old spelling would return.
    if (result.fullTake)
        for (ChordSpan& chord : result.fullTake->chords.edit()) chord.name = respelledChordName(chord.name, newKey);
    return result;
}

std::pair<Recording, QStringList> Recording::withFiniteNumbers() const {
    Recording r = *this;
    FiniteRepair repair;
    repair.required(r.duration, "duration");
    repair.required(r.silenceStart, "silenceStart");
    repair.required(r.silenceEnd, "silenceEnd");
    repair.required(r.inF, "inF");
    repair.required(r.outF, "outF");
    repair.optional(r.tempo, "tempo");
    repair.optional(r.firstBeat, "firstBeat");
    repair.optional(r.tempoAlt, "tempoAlt");
    repair.optional(r.firstBeatAlt, "firstBeatAlt");
    repair.chords(r.chords, "chords");
    repair.required(r.cropStart, "cropStart");
    repair.optional(r.cropEnd, "cropEnd");
    repair.optional(r.masterPeak, "masterPeak");
    if (r.fullTake) {
        // The prefix tells these apart from the clip's own fields, which removeDuplicates would
        // otherwise merge with them.
        repair.required(r.fullTake->duration, "fullTake.duration");
        repair.required(r.fullTake->silenceStart, "fullTake.silenceStart");
        repair.required(r.fullTake->silenceEnd, "fullTake.silenceEnd");
        repair.optional(r.fullTake->firstBeat, "fullTake.firstBeat");
        repair.chords(r.fullTake->chords, "fullTake.chords");
        repair.optional(r.fullTake->firstBeatAlt, "fullTake.firstBeatAlt");
    }
    // The repair holds only names and no reference into r, so r can be moved out before the names
    // are read.
    return {std::move(r), repair.changed()};
}

}  // namespace kiv
