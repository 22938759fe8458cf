#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kiv {

// The crash and hang diagnostics of a stored crash payload (the JSON shape our fatal-signal handler
// writes), and their rendering as readable lines.
struct MetricKitPayload {
    struct Diagnostic {
        QJsonObject meta;
        QList<QJsonObject> stacks;
        std::optional<QString> end;
        bool operator==(const Diagnostic&) const = default;

        QStringList lines() const;
        static QString reason(const QJsonObject& meta);
        static QStringList frameLines(const QJsonArray& frames, int depth);
    };

    QList<Diagnostic> crashes;
    QList<Diagnostic> hangs;

    static QList<Diagnostic> parseDiagnostics(const QString& key, const QJsonObject& payload,
                                              const std::optional<QString>& end);
    static std::optional<QString> endTimeText(const std::optional<QString>& end);
    static QString payloadText(const QByteArray& bytes);
    static QString exceptionName(qint64 number);  // empty when unknown
    static QString signalName(qint64 number);     // empty when unknown
    // The default text of a JSON value: strings unchanged, numbers in plain decimal.
    static QString text(const QJsonValue& value);
};

}  // namespace kiv
