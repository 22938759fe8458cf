#pragma once

#include <QString>

#include <exception>

namespace kiv {

// A take's audio never started; the model shows it.
class AudioDidntStartError final : public std::exception {
public:
    static QString description();
    const char* what() const noexcept override;
};

}  // namespace kiv
