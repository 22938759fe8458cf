#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <string>

namespace kiv {

// An error of the operating system or a library, named by its domain and code: "errno" with the
// errno value for file calls, "pulse" with a PulseAudio error code, "ffmpeg" with an AVERROR.
class PlatformError final : public std::exception {
public:
    PlatformError(QString domain, std::int64_t code, QString message = {});

    const QString& domain() const { return domain_; }
    std::int64_t code() const { return code_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

    // Domains that stand for file-system errors.
    static inline const QString errnoDomain = QStringLiteral("errno");
    static inline const QString fileDomain = QStringLiteral("file");

private:
    QString domain_;
    std::int64_t code_;
    QString message_;
    std::string what_;
};

}  // namespace kiv
