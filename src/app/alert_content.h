#pragma once

#include <QObject>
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

// The answers of a modal alert: the primary button or Return, the secondary button or Escape (the
// alert card answers AlertAnswer.Primary or AlertAnswer.Secondary).
namespace AlertAnswer {
Q_NAMESPACE
enum Answer { Primary = 1000, Secondary = 1001 };
Q_ENUM_NS(Answer)
}  // namespace AlertAnswer

inline constexpr int alertPrimaryResponse = AlertAnswer::Primary;
inline constexpr int alertSecondaryResponse = AlertAnswer::Secondary;

}  // namespace kiv
