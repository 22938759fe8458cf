#pragma once

#include "library/trim_rules.h"

#include <QObject>

#include <optional>

namespace kiv {

// A trim handle as the views name it (HandleKind.Start, HandleKind.End), or HandleKind.None for no handle.
namespace HandleKind {
Q_NAMESPACE
enum class Handle { None, Start, End };
Q_ENUM_NS(Handle)

constexpr std::optional<TrimRules::Handle> rulesHandle(Handle handle) {
    switch (handle) {
    case Handle::None: return std::nullopt;
    case Handle::Start: return TrimRules::Handle::start;
    case Handle::End: return TrimRules::Handle::end;
    }
    return std::nullopt;
}

constexpr Handle viewsHandle(std::optional<TrimRules::Handle> handle) {
    if (!handle) return Handle::None;
    return *handle == TrimRules::Handle::start ? Handle::Start : Handle::End;
}
}  // namespace HandleKind

}  // namespace kiv
