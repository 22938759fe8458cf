#pragma once

#include <utility>

namespace kiv {

// Stores a whole value and says whether observers must be told: never for an equal value. Values
// compare field by field, and NaN equals nothing, so a NaN always counts as a change.
template <typename T, typename U>
bool storeChanged(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

}  // namespace kiv
