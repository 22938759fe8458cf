#pragma once

#include <optional>

namespace kiv {

// The source popup's rows in keyboard order: the switch of the computer's sound, all of it, one row
// per application, the switch of the inputs, one row per input. The model's keys and the views' rows
// both number them here.
struct SourcePopupLayout {
    enum class Kind { soundSwitch, allSound, app, inputSwitch, input };
    struct Row {
        Kind kind = Kind::soundSwitch;
        int item = 0;  // the application's or the input's position in its list
        bool operator==(const Row&) const = default;
    };

    int apps = 0;
    int inputs = 0;

    int count() const { return apps + inputs + 3; }
    int indexOf(Row row) const;
    // None for an index outside the popup.
    std::optional<Row> row(int index) const;
};

}  // namespace kiv
