#pragma once

#include <QString>

#include <optional>

namespace kiv {

// What the application's own alert card shows: a title, a text and one or two buttons.
struct AlertContent {
    QString title;
    QString text;
    QString primary;
    std::optional<QString> secondary;

    bool operator==(const AlertContent&) const = default;
};

// The answers of a modal alert: the primary button or Return, the secondary button or Escape.
inline constexpr int alertPrimaryResponse = 1000;
inline constexpr int alertSecondaryResponse = 1001;

}  // namespace kiv
