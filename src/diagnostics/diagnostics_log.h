#pragma once

#include "diagnostics/redaction.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>

namespace kiv {

// The program's own text log: time-stamped, redacted lines in kiv.log, rotated to kiv.1.log before a
// line would take it past `limit` bytes. Every write happens under one lock, so lines from many
// threads are appended whole, in the order their callers got the lock. Nothing here ever fails
// loudly: a line that cannot be written is dropped and the next one tries again.
class DiagnosticsLog final {
public:
    DiagnosticsLog(QString folder, std::int64_t limit, Redaction redaction);
    ~DiagnosticsLog();
    DiagnosticsLog(const DiagnosticsLog&) = delete;
    DiagnosticsLog& operator=(const DiagnosticsLog&) = delete;

    static DiagnosticsLog& shared();

    void log(const QString& message, const QDateTime& date);
    // The last maxBytes of the two files, less a cut first line.
    QString tail(std::int64_t maxBytes) const;
    std::optional<QDateTime> lastWriteDate() const;

    const QString& url() const { return url_; }
    const QString& previousURL() const { return previousURL_; }
    std::int64_t limit() const { return limit_; }

    static QByteArray line(const QString& message, const QDateTime& date, const Redaction& redaction);

private:
    void writeLocked(const QByteArray& bytes);
    void openLocked();
    void rotateLocked();
    void closeLocked();

    QString folder_;
    QString url_;
    QString previousURL_;
    std::int64_t limit_;
    Redaction redaction_;
    mutable std::mutex queue_;
    int handle_ = -1;
    std::int64_t size_ = 0;
};

}  // namespace kiv
