/*
 * Presents one Recording to the views as properties and turns loosely typed values back into one.
 * Empty optional fields are read as a null QVariant, and writing null, or something a numeric
 * field can't convert, empties the field again. from() relies on these setters: it walks the
 * class's properties and writes the ones a map names, so a map value goes through the same
 * conversion as a write from a view.
 */
#include "app/clip_values.h"

#include <QMetaProperty>
#include <QVariantMap>

namespace kiv {
namespace {

template <typename T>
QVariant nullable(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

// std::int64_t may be `long`, which the template would store under that type; this overload wins
// for whole numbers and hands out a qlonglong.
QVariant nullable(const std::optional<std::int64_t>& value) {
    return value ? QVariant(static_cast<qlonglong>(*value)) : QVariant();
}

std::optional<double> number(const QVariant& value) {
    // A typed null can convert to 0 with ok set, so nulls are turned away before the conversion.
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const double x = value.toDouble(&ok);
    return ok ? std::optional(x) : std::nullopt;
}

std::optional<std::int64_t> whole(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    bool ok = false;
    const qlonglong x = value.toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(x) : std::nullopt;
}

}  // namespace

ClipValues ClipValues::from(const QVariant& value) {
    // A ClipValues comes back whole, with the fields of its clip that no property covers.
    if (value.metaType() == QMetaType::fromType<ClipValues>()) return value.value<ClipValues>();
    ClipValues values;
    const QVariantMap map = value.toMap();
    const QMetaObject& meta = staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const auto given = map.constFind(QString::fromLatin1(property.name()));
        // A name that is present is written even when its value is null: {bpm: null} empties bpm,
        // while a map without bpm leaves it alone. Names that match no property are ignored.
        if (given != map.constEnd()) property.writeOnGadget(&values, *given);
    }
    return values;
}

QString ClipValues::id() const { return clip_.id.toString(QUuid::WithoutBraces).toUpper(); }
// Text that is not a UUID gives a null id.
void ClipValues::setId(const QString& id) { clip_.id = QUuid::fromString(id); }

QVariant ClipValues::key() const { return nullable(clip_.key); }
void ClipValues::setKey(const QVariant& key) {
    clip_.key = key.isValid() && !key.isNull() ? std::optional(key.toString()) : std::nullopt;
}

QVariant ClipValues::bpm() const { return nullable(clip_.bpm); }
void ClipValues::setBpm(const QVariant& bpm) { clip_.bpm = whole(bpm); }
QVariant ClipValues::tempo() const { return nullable(clip_.tempo); }
void ClipValues::setTempo(const QVariant& tempo) { clip_.tempo = number(tempo); }
QVariant ClipValues::firstBeat() const { return nullable(clip_.firstBeat); }
void ClipValues::setFirstBeat(const QVariant& beat) { clip_.firstBeat = number(beat); }
QVariant ClipValues::barPhase() const { return nullable(clip_.barPhase); }
void ClipValues::setBarPhase(const QVariant& phase) { clip_.barPhase = whole(phase); }

QVariantList ClipValues::chords() const {
    QVariantList list;
    for (const ChordSpan& chord : clip_.chords)
        list.append(QVariantMap{{QStringLiteral("name"), chord.name},
                                {QStringLiteral("start"), chord.start},
                                {QStringLiteral("end"), chord.end}});
    return list;
}

void ClipValues::setChords(const QVariantList& chords) {
    clip_.chords.clear();
    for (const QVariant& chord : chords) {
        const QVariantMap c = chord.toMap();
        ChordSpan span;
        span.name = c.value(QStringLiteral("name")).toString();
        // A missing or non-numeric time becomes 0, and an entry that is no map becomes a nameless
        // span from 0 to 0, so the list keeps its length.
        span.start = number(c.value(QStringLiteral("start"))).value_or(0);
        span.end = number(c.value(QStringLiteral("end"))).value_or(0);
        clip_.chords.push_back(std::move(span));
    }
}

}  // namespace kiv
