#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace kiv {

// Written at launch, removed at a normal end: a marker still there at the next launch means the run
// ended abnormally.
struct SessionMarker {
    QString version;
    QString build;
    QString system;
    std::int32_t pid = 0;
    QDateTime startedAt;
    bool operator==(const SessionMarker&) const = default;

    QByteArray toJson() const;
    static std::optional<SessionMarker> fromJson(const QByteArray& bytes);
};

// An unfinished run: its marker, when the log was last written, and the log's last part.
struct EndedSession {
    SessionMarker marker;
    std::optional<QDateTime> lastLogAt;
    QString log;
    bool operator==(const EndedSession&) const = default;

    QByteArray toJson() const;
    static std::optional<EndedSession> fromJson(const QByteArray& bytes);
};

// Internet date-time in UTC with whole seconds and "Z"; reading accepts any ISO 8601 date-time
// with a zone.
QString isoDateText(const QDateTime& date);
std::optional<QDateTime> isoDate(const QString& text);

}  // namespace kiv
