#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kiv {

// Text that is not the JSON the library expects: malformed, the wrong type, a missing member.
class JsonError final : public std::exception {
public:
    explicit JsonError(QString description) : description_(std::move(description)), what_(description_.toStdString()) {}

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    std::string what_;
};

}  // namespace kiv
