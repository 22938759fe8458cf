#pragma once

#include "analysis/chord_span.h"

#include <QHash>
#include <QString>

#include <optional>
#include <vector>

namespace kiv {

// A stored chord name spelled again for a key; names whose root or bass is no note stay as they are.
QString respelledChordName(const QString& name, const std::optional<QString>& key);

// The same rule, remembering each answer: a library repeats the same few chords in the same keys
// thousands of times. One instance per thread.
class ChordRespeller final {
public:
    void respell(std::vector<ChordSpan>& chords, const std::optional<QString>& key);

private:
    QHash<QString, QString>& namesFor(const std::optional<QString>& key);

    QHash<QString, QHash<QString, QString>> byKey_;
    QHash<QString, QString> withoutKey_;
};

}  // namespace kiv
