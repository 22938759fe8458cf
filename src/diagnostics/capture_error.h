#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kiv {

// The one error of the capture, encoding and file steps: which step failed, the status code the step
// returned when it has one, and a free detail.
class CaptureError final : public std::exception {
public:
    CaptureError(QString step, std::optional<std::int32_t> status = std::nullopt,
                 std::optional<QString> detail = std::nullopt);

    const QString& step() const { return step_; }
    std::optional<std::int32_t> status() const { return status_; }
    const std::optional<QString>& detail() const { return detail_; }

    // What the alert shows and the logs record: "<step> failed[ (OSStatus n[ 'abcd'])][: detail]".
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const CaptureError& other) const {
        return step_ == other.step_ && status_ == other.status_ && detail_ == other.detail_;
    }

private:
    QString step_;
    std::optional<std::int32_t> status_;
    std::optional<QString> detail_;
    std::string what_;
};

// The status's four bytes as " 'abcd'" when all four are printable ASCII, else empty.
QString fourCharacterCode(std::int32_t status);

}  // namespace kiv
