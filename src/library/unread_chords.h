#pragma once

#include "analysis/chord_span.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv {

// A clip's chords as library.json holds them (their JSON array), read into spans the first time any
// thread asks for them. A launch shows one clip's chords; reading every clip's made it wait.
//
// A chord that cannot be read is left out of the spans, with a console line; the text keeps it, so
// that a save of chords nobody changed writes them back as they were.
class UnreadChords final {
public:
    UnreadChords(QByteArray json, QUuid clip);

    const QByteArray& json() const { return json_; }
    const std::vector<ChordSpan>& spans() const;

    // The same text, its names to be spelled for `key` when read.
    std::shared_ptr<const UnreadChords> respelledFor(const std::optional<QString>& key) const;

private:
    QByteArray json_;
    QUuid clip_;
    bool respell_ = false;
    std::optional<QString> key_;
    mutable std::once_flag read_;
    mutable std::vector<ChordSpan> spans_;
};

}  // namespace kiv
