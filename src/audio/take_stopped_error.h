#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kiv {

// A take ended by itself; `reason` is what the recorder's stopped callback delivered.
class TakeStoppedError final : public std::exception {
public:
    explicit TakeStoppedError(QString reason);

    const QString& reason() const { return reason_; }
    QString description() const;
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString reason_;
    std::string what_;
};

}  // namespace kiv
