/*
 * Maps popup rows to keyboard indexes and back; the two methods are inverses, so a change to the
 * order must be made in both.
 */
#include "app/source_popup_layout.h"

namespace kiv {

int SourcePopupLayout::indexOf(Row row) const {
    switch (row.kind) {
    case Kind::soundSwitch: return 0;
    case Kind::allSound: return 1;
    case Kind::app: return 2 + row.item;
    case Kind::inputSwitch: return 2 + apps;
    case Kind::input: return 3 + apps + row.item;
    }
    return 0;
}

std::optional<SourcePopupLayout::Row> SourcePopupLayout::row(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    if (index == 0) return Row{Kind::soundSwitch, 0};
    if (index == 1) return Row{Kind::allSound, 0};
    if (index < 2 + apps) return Row{Kind::app, index - 2};
    if (index == 2 + apps) return Row{Kind::inputSwitch, 0};
    // With 2 applications, index 4 is the input switch and index 5 gives input 0.
    return Row{Kind::input, index - 3 - apps};
}

}  // namespace kiv
