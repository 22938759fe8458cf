#pragma once

#include <QString>

#include <exception>
#include <string>

namespace kiv {

// A failed write of library.json, with the reason as the log and the alert show it.
class LibraryError final : public std::exception {
public:
    explicit LibraryError(QString description) : description_(std::move(description)), what_(description_.toStdString()) {}

    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString description_;
    std::string what_;
};

}  // namespace kiv
