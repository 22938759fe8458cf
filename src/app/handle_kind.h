#pragma once

#include "library/trim_rules.h"

#include <QObject>

namespace kiv {

// A trim handle as the views name it (HandleKind.Start, HandleKind.End).
namespace HandleKind {
Q_NAMESPACE
enum class Handle { Start, End };
Q_ENUM_NS(Handle)

constexpr TrimRules::Handle rulesHandle(Handle handle) {
    return handle == Handle::Start ? TrimRules::Handle::start : TrimRules::Handle::end;
}
}  // namespace HandleKind

}  // namespace kiv
