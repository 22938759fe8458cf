#include "diagnostics/metrickit_payload.h"

#include "diagnostics/diagnostics_timestamp.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <csignal>

namespace kiv {
namespace {

bool isArrayOfObjects(const QJsonValue& value) {
    if (!value.isArray()) return false;
    const QJsonArray array = value.toArray();
    // An empty array passes, and a single entry that is no object rejects the whole array.
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
}

// Infinity equals its own floor, so it has to be ruled out first.
bool isIntegral(double number) { return std::isfinite(number) && number == std::floor(number); }

bool readsAsTrue(const QJsonValue& value) {
    if (value.isBool()) return value.toBool();
    // The flag may come as a number, where anything but 0 counts as true; a string, even "true",
    // reads as false.
    if (value.isDouble()) return value.toDouble() != 0;
    return false;
}

// A payload number as a whole 64-bit number, any fraction dropped; the fallback for anything else, and for
// numbers past the 64-bit range, which a crafted payload can hold.
qint64 wholeNumberOr(const QJsonValue& value, qint64 fallback) {
    if (!value.isDouble()) return fallback;
    const double number = std::trunc(value.toDouble());
    // Checked before the cast, because converting a double outside the 64-bit range is undefined.
    // The lower bound is itself a valid integer and the upper one is not. For 3.7, toInteger finds
    // no exact integer and returns the default passed in, 3.
    if (number >= -0x1p63 && number < 0x1p63) return value.toInteger(static_cast<qint64>(number));
    // 9223372036854775807 lands here, as it rounds up to 2^63 as a double, and toInteger still
    // returns the stored integer. 1e300 has none and gives the fallback.
    return value.toInteger(fallback);
}

QString plainNumber(const QJsonValue& value) {
    const double number = value.toDouble();
    // The bound lies just under 2^63, which keeps the cast in range. So 5.0 prints as "5", 0.25 as
    // "0.25" and 1e19 as "1e+19".
    if (isIntegral(number) && std::fabs(number) < 9.2e18) return QString::number(value.toInteger(static_cast<qint64>(number)));
    return QString::number(number, 'g', 15);
}


}  // namespace

QString MetricKitPayload::text(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: return value.toString();
        case QJsonValue::Double: return plainNumber(value);
        case QJsonValue::Bool: return value.toBool() ? "1" : "0";
        case QJsonValue::Null: return "<null>";
        case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        // A missing key gives empty text, unlike an explicit null.
        case QJsonValue::Undefined: break;
    }
    return {};
}

QString MetricKitPayload::exceptionName(qint64 number) {
    switch (number) {
        case 1: return "EXC_BAD_ACCESS";
        case 2: return "EXC_BAD_INSTRUCTION";
        case 3: return "EXC_ARITHMETIC";
        case 4: return "EXC_EMULATION";
        case 5: return "EXC_SOFTWARE";
        case 6: return "EXC_BREAKPOINT";
        case 10: return "EXC_CRASH";
        case 11: return "EXC_RESOURCE";
        case 12: return "EXC_GUARD";
        default: return {};
    }
}

QString MetricKitPayload::signalName(qint64 number) {
    // The numbers are this platform's own.
    static const struct {
        int number;
        const char* name;
    } table[] = {{SIGILL, "SIGILL"}, {SIGTRAP, "SIGTRAP"}, {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"},
                 {SIGKILL, "SIGKILL"}, {SIGBUS, "SIGBUS"},   {SIGSEGV, "SIGSEGV"}, {SIGPIPE, "SIGPIPE"}};
    for (const auto& row : table)
        if (row.number == number) return row.name;
    return {};
}

QList<MetricKitPayload::Diagnostic> MetricKitPayload::parseDiagnostics(const QString& key, const QJsonObject& payload,
                                                                       const std::optional<QString>& end) {
    const QJsonValue entries = payload.value(key);
    if (!isArrayOfObjects(entries)) return {};
    QList<Diagnostic> diagnostics;
    for (const QJsonValue& value : entries.toArray()) {
        const QJsonObject entry = value.toObject();
        Diagnostic diagnostic;
        // Missing metadata becomes an empty object, for which the later lookups find nothing and
        // reason() says "no reason given".
        diagnostic.meta = entry.value("diagnosticMetaData").toObject();
        const QJsonValue stacks = entry.value("callStackTree").toObject().value("callStacks");
        if (isArrayOfObjects(stacks))
            for (const QJsonValue& stack : stacks.toArray()) diagnostic.stacks.append(stack.toObject());
        // The end time belongs to the payload, so its diagnostics all share it.
        diagnostic.end = end;
        diagnostics.append(std::move(diagnostic));
    }
    return diagnostics;
}

// Joins whichever parts are there: type 1 with signal 11 gives "EXC_BAD_ACCESS (SIGSEGV)", and an
// Objective-C exception adds "from" and its name.
QString MetricKitPayload::Diagnostic::reason(const QJsonObject& meta) {
    QStringList parts;
    if (const QJsonValue type = meta.value("exceptionType"); type.isDouble()) {
        // A fraction such as 1.5 turns into 0 here, which has no name, so the text falls back to
        // "exception type 1.5".
        const QString name = exceptionName(type.toInteger());
        parts << (name.isEmpty() ? "exception type " + plainNumber(type) : name);
    }
    if (const QJsonValue signal = meta.value("signal"); signal.isDouble()) {
        const QString name = signalName(signal.toInteger());
        parts << "(" + (name.isEmpty() ? "signal " + plainNumber(signal) : name) + ")";
    }
    if (const QJsonValue reason = meta.value("objectiveCexceptionReason"); reason.isObject()) {
        if (const QJsonValue name = reason.toObject().value("exceptionName"); name.isString())
            parts << "from " + name.toString();
    }
    return parts.isEmpty() ? "no reason given" : parts.join(' ');
}

// Walks the tree depth first: a frame's line is followed by those of its subframes, one deeper,
// before its next sibling. The depth is printed as a number in a padded column, so deep stacks
// don't drift to the right.
QStringList MetricKitPayload::Diagnostic::frameLines(const QJsonArray& frames, int depth) {
    QStringList lines;
    for (const QJsonValue& value : frames) {
        if (!value.isObject()) continue;
        const QJsonObject frame = value.toObject();
        QString line = "  " + QString::number(depth).leftJustified(3, ' ', true) + " ";
        const QJsonValue name = frame.value("binaryName");
        const QJsonValue uuid = frame.value("binaryUUID");
        line += (name.isString() ? name.toString() : "?") + "  [" + (uuid.isString() ? uuid.toString() : "?");
        // Shown in hexadecimal, so 4660 reads "+0x1234"; a missing offset counts as 0.
        const auto offset = static_cast<quint64>(wholeNumberOr(frame.value("offsetIntoBinaryTextSegment"), 0));
        line += " +0x" + QString::number(offset, 16) + "]";
        // A missing count means one sample, and only counts from 2 up are printed.
        const qint64 count = wholeNumberOr(frame.value("sampleCount"), 1);
        if (count >= 2) line += "  × " + QString::number(count);
        lines << line;
        const QJsonValue subFrames = frame.value("subFrames");
        if (isArrayOfObjects(subFrames)) lines << frameLines(subFrames.toArray(), depth + 1);
    }
    return lines;
}

QStringList MetricKitPayload::Diagnostic::lines() const {
    QStringList lines;
    QStringList heading;
    if (meta.contains("appVersion")) {
        QString app = "KIV " + text(meta.value("appVersion"));
        if (meta.contains("appBuildVersion")) app += " (" + text(meta.value("appBuildVersion")) + ")";
        heading << app;
    }
    if (meta.contains("osVersion")) heading << text(meta.value("osVersion"));
    if (meta.contains("deviceType")) heading << text(meta.value("deviceType"));
    // Either key may name the architecture; with both present only the first is used, so it isn't
    // printed twice.
    if (meta.contains("platformArchitecture")) {
        heading << text(meta.value("platformArchitecture"));
    } else if (meta.contains("platformArch")) {
        heading << text(meta.value("platformArch"));
    }
    if (!heading.isEmpty()) lines << heading.join(" · ");
    // Also decides below whether the attributed thread is labelled as hung or as crashed.
    const bool hang = meta.contains("hangDuration");
    if (hang) lines << "Hang: " + text(meta.value("hangDuration"));
    // An entry with only an Objective-C reason gets no line here, but has its own further down.
    if (meta.contains("exceptionType") || meta.contains("signal")) {
        QString line = "Exception: " + reason(meta);
        if (meta.contains("exceptionCode")) line += ", code " + text(meta.value("exceptionCode"));
        lines << line;
    }
    if (meta.contains("terminationReason")) lines << "Termination: " + text(meta.value("terminationReason"));
    if (meta.contains("virtualMemoryRegionInfo")) lines << "Memory: " + text(meta.value("virtualMemoryRegionInfo"));
    if (const QJsonValue objc = meta.value("objectiveCexceptionReason"); objc.isObject()) {
        const QJsonObject r = objc.toObject();
        QString line = "Objective-C exception: ";
        if (r.contains("exceptionName")) line += text(r.value("exceptionName")) + ": ";
        if (r.contains("composedMessage")) line += text(r.value("composedMessage"));
        lines << line;
    }
    // Two passes put the attributed threads first and keep the payload's order within each group:
    // with three stacks and the second attributed, the order is 1, 0, 2. Sorting indices instead
    // of stacks lets "Thread 1" keep its number from the payload.
    QList<qsizetype> order;
    for (qsizetype i = 0; i < stacks.size(); ++i)
        if (readsAsTrue(stacks[i].value("threadAttributed"))) order << i;
    for (qsizetype i = 0; i < stacks.size(); ++i)
        if (!readsAsTrue(stacks[i].value("threadAttributed"))) order << i;
    for (const qsizetype i : order) {
        const QJsonValue frames = stacks[i].value("callStackRootFrames");
        // A thread without usable frames gets no heading, so the printed numbers may have gaps.
        if (!isArrayOfObjects(frames) || frames.toArray().isEmpty()) continue;
        QString line = "Thread " + QString::number(i);
        if (readsAsTrue(stacks[i].value("threadAttributed"))) line += hang ? " (hung)" : " (crashed)";
        lines << line << frameLines(frames.toArray(), 0);
    }
    return lines;
}

// Gives the end time in UTC to the minute. Text that can't be read as a time comes back unchanged,
// so the report still shows what the payload said; only a missing end gives no value.
std::optional<QString> MetricKitPayload::endTimeText(const std::optional<QString>& end) {
    if (!end) return std::nullopt;
    // Takes the whole text or nothing; the zone is optional and may be written "+0200" or
    // "+02:00".
    static const QRegularExpression stamp(
        R"(^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})(?: ([+-])(\d{2}):?(\d{2}))?$)");
    const auto match = stamp.match(*end);
    if (!match.hasMatch()) return *end;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    // The pattern only counts digits, so a month 13 gets this far and is turned away here.
    if (!date.isValid() || !time.isValid()) return *end;
    QDateTime moment;
    if (match.hasCaptured(7)) {
        // The sign applies to hours and minutes together: "-05:30" gives -19800 seconds, so 08:00
        // there becomes 13:30 UTC.
        const int offset = (match.captured(8).toInt() * 3600 + match.captured(9).toInt() * 60) *
                           (match.captured(7) == "-" ? -1 : 1);
        moment = QDateTime(date, time, QTimeZone(offset));
    } else {
        // Without a zone the time is read as local to the computer that makes the report.
        moment = QDateTime(date, time, Qt::LocalTime);
    }
    // Catches an offset QTimeZone doesn't accept, such as "+99:00".
    if (!moment.isValid()) return *end;
    return diagnosticsTimestampFormatter(moment, "yyyy-MM-dd HH:mm");
}

QString MetricKitPayload::payloadText(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Bytes that aren't valid JSON go into the report as they are; valid JSON is written again
    // without its line breaks and indentation.
    if (error.error != QJsonParseError::NoError || document.isNull()) return QString::fromUtf8(bytes);
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

}  // namespace kiv
