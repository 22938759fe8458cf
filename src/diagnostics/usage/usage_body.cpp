/*
 * Builds and encodes the JSON body of one upload, and reduces a kernel release to a plain numeric
 * version for its os field.
 */
#include "diagnostics/usage/usage_body.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

namespace kiv {

UsageBody UsageBody::make(const QString& install, const AppInfo& app, const QString& os,
                          std::vector<UsageEvent> events) {
    // An architecture other than "arm64" is reported as "x64".
    return UsageBody{1,
                     install,
                     "kiv:" + app.version,
                     QStringLiteral("linux"),
                     os,
                     app.arch == "arm64" ? QStringLiteral("arm64") : QStringLiteral("x64"),
                     std::move(events)};
}

QByteArray UsageBody::encode() const {
    QJsonArray list;
    for (const UsageEvent& event : events) list.append(event.toJson());
    const QJsonObject json{{"v", v},   {"install", install}, {"app", app},     {"platform", platform},
                           {"os", os}, {"arch", arch},       {"events", list}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

QString usageSystemVersion(const QString& kernelRelease) {
    // The pattern is anchored only at the start, so a suffix such as "-18-amd64" is ignored.
    static const QRegularExpression numbers(R"(^(\d+)\.(\d+)(?:\.(\d+))?)");
    const auto match = numbers.match(kernelRelease);
    if (!match.hasMatch()) return QStringLiteral("0.0");
    // Going through a number drops leading zeros, so "5.04" gives "5.4"; a missing third part
    // converts to 0 and is left out below.
    QString text = QString::number(match.captured(1).toLongLong()) + '.' + QString::number(match.captured(2).toLongLong());
    if (const qlonglong patch = match.captured(3).toLongLong(); patch >= 1) text += '.' + QString::number(patch);
    return text;
}

QString usageSystemVersion() { return usageSystemVersion(QSysInfo::kernelVersion()); }

}  // namespace kiv
