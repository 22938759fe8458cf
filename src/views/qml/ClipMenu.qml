import QtQuick
import Kiv.Views

// The edits of the selected clip, opened on its waveform: loop, crop, save as a new clip, restore the
// full take, as the model lists them; a separator after the first row. Leaving a row clears the highlight.
PopupCard {
    id: card

    readonly property var highlight: AppModel.popups.popupHighlight

    Accessible.role: Accessible.Grouping
    Accessible.name: "Clip"

    PopupRows { id: actions; model: AppModel }
    ClipMenuRows { id: items; model: AppModel; open: AppModel.popups.popup === PopupKind.Clip }

    Repeater {
        // By count, so a row whose text changes keeps its item (and the pointer on it).
        model: items.rows.length
        Column {
            required property int index
            readonly property var modelData: items.rows[index] ?? {}
            width: parent.width
            PopupSeparator { visible: index === 1 }
            PopupItem {
                objectName: "clipRow" + index
                text: modelData.title ?? ""
                trailing: modelData.trailing ?? ""
                monoDigits: true
                highlighted: card.highlight === index
                Accessible.name: modelData.accessibleName ?? ""
                Accessible.description: modelData.accessibleValue ?? ""
                Accessible.selected: modelData.selected ?? false
                onHoverReported: inside => actions.hover(index, inside, true)
                onClicked: actions.activate(index)
            }
        }
    }
}
