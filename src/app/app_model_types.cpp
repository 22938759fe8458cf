/*
 * Answers questions about an undo record by the alternative its variant holds. The clip is
 * returned by reference into the record, so it must not be used after the record is gone.
 */
#include "app/app_model_types.h"

namespace kiv {

const Recording& Change::recording() const {
    return std::visit(
        [](const auto& change) -> const Recording& {
            if constexpr (std::is_same_v<std::decay_t<decltype(change)>, Update>) return change.after;
            else return change.recording;
        },
        value);
}

QString Change::actionName() const {
    if (const auto* update = std::get_if<Update>(&value)) return update->action;
    if (std::holds_alternative<Delete>(value)) return QStringLiteral("Delete");
    return QStringLiteral("New Clip");
}

}  // namespace kiv
