#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kiv {

// An error that carries the text the log and the user see. `Kind` only keeps the errors of different
// causes apart, so that each can be caught on its own.
template <typename Kind>
class DescribedError final : public std::exception {
public:
    explicit DescribedError(QString description)
        : description_(std::move(description)), what_(description_.toStdString()) {}

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    std::string what_;
};

}  // namespace kiv
