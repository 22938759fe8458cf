import QtQuick
import Kiv.Views

// The field a clip is renamed in: focused with its text selected as it appears; Return and clicking
// away keep the new name, Escape cancels. `flipped` swaps the selection to paper on ink ground.
InlineTextField {
    id: field

    property bool flipped: false

    selectionFill: flipped ? Theme.paper : Theme.ink
    selectionText: flipped ? Theme.ink : Theme.paper
    focusOnAppear: true
    onBlurred: field.submitted()
}
