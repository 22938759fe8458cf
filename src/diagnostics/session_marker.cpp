/*
 * Turns session markers and ended sessions into compact JSON and back. Reading is all or nothing:
 * objectFrom() accepts only a JSON object, markerFrom() checks each field's type before converting
 * it, and one bad field yields nullopt instead of a half-filled value. Both records share the same
 * marker code, and dates pass through isoDateText() and isoDate().
 */
#include "diagnostics/session_marker.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace kiv {
namespace {

QJsonObject markerObject(const SessionMarker& marker) {
    return {{"version", marker.version},
            {"build", marker.build},
            {"system", marker.system},
            {"pid", marker.pid},
            {"startedAt", isoDateText(marker.startedAt)}};
}

std::optional<SessionMarker> markerFrom(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // A missing key gives an undefined value, which fails isString() too; toString() alone would
    // quietly turn it into an empty text.
    for (const char* key : {"version", "build", "system", "startedAt"})
        if (!object.value(key).isString()) return std::nullopt;
    const QJsonValue pid = object.value("pid");
    if (!pid.isDouble()) return std::nullopt;
    const double number = pid.toDouble();
    // JSON numbers arrive as doubles, so 12.5 and 3000000000 are refused here; casting an
    // out-of-range double to an integer is undefined behaviour.
    if (number != std::floor(number) || number < std::numeric_limits<std::int32_t>::min() ||
        number > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    const auto startedAt = isoDate(object.value("startedAt").toString());
    if (!startedAt) return std::nullopt;
    return SessionMarker{object.value("version").toString(), object.value("build").toString(),
                         object.value("system").toString(), static_cast<std::int32_t>(number), *startedAt};
}

std::optional<QJsonObject> objectFrom(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace

QString isoDateText(const QDateTime& date) {
    QDateTime utc = date.toUTC();
    // Fractions are cut, not rounded: 10:00:05.900 becomes 10:00:05Z, so a marker with
    // milliseconds doesn't compare equal after a round trip.
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

std::optional<QDateTime> isoDate(const QString& text) {
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // Text without a zone parses as local time and is refused, as its instant would depend on the
    // reader's computer; a time of 10:00:00+02:00 becomes 08:00 UTC.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime) return std::nullopt;
    return date.toUTC();
}

QByteArray SessionMarker::toJson() const { return QJsonDocument(markerObject(*this)).toJson(QJsonDocument::Compact); }

std::optional<SessionMarker> SessionMarker::fromJson(const QByteArray& bytes) {
    const auto object = objectFrom(bytes);
    if (!object) return std::nullopt;
    return markerFrom(*object);
}

QByteArray EndedSession::toJson() const {
    QJsonObject object{{"marker", markerObject(marker)}, {"log", log}};
    if (lastLogAt) object.insert("lastLogAt", isoDateText(*lastLogAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<EndedSession> EndedSession::fromJson(const QByteArray& bytes) {
    const auto object = objectFrom(bytes);
    if (!object) return std::nullopt;
    const auto marker = markerFrom(object->value("marker"));
    if (!marker || !object->value("log").isString()) return std::nullopt;
    EndedSession session{*marker, std::nullopt, object->value("log").toString()};
    // An absent time is valid, as toJson() leaves the key out when lastLogAt is empty; a present
    // but unreadable one fails the whole session.
    if (object->contains("lastLogAt")) {
        const QJsonValue value = object->value("lastLogAt");
        if (!value.isString()) return std::nullopt;
        session.lastLogAt = isoDate(value.toString());
        if (!session.lastLogAt) return std::nullopt;
    }
    return session;
}

}  // namespace kiv
