#pragma once

#include <QString>

#include <exception>

namespace kiv {

// The output stopped rendering a second time in one play; the model shows it when the clip player
// calls onFailed.
class PlaybackStalledError final : public std::exception {
public:
    static QString description();
    const char* what() const noexcept override;
};

}  // namespace kiv
