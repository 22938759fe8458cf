import QtQuick
import Kiv.Views

// Copies or saves the selected clip (audio, chords as MIDI, or both), then the export formats.
// Keyboard indices: 0 to 3 the four ways out, 4 to 7 the formats. The rows follow the model while open.
PopupCard {
    id: card

    readonly property var highlight: AppModel.popups.popupHighlight

    width: PopupMetrics.exportWidth
    Accessible.role: Accessible.Grouping
    Accessible.name: "Export"

    PopupRows { id: actions; model: AppModel }
    ExportPopupRows { id: items; model: AppModel; open: AppModel.popups.popup === PopupKind.Export }

    Repeater {
        // By count, so a row whose text changes keeps its item (and the pointer on it).
        model: items.rows.length
        Column {
            required property int index
            readonly property var modelData: items.rows[index] ?? {}
            width: parent.width
            PopupSeparator { visible: index === 1 }
            PopupItem {
                objectName: "exportRow" + index
                text: modelData.title ?? ""
                enabled: modelData.enabled ?? false
                trailing: modelData.trailing ?? ""
                highlighted: card.highlight === index
                onHoverReported: inside => actions.hover(index, inside, false)
                onClicked: actions.activate(index)
            }
        }
    }
    PopupSeparator {}
    FormatRow {
        objectName: "formatRow"
        rows: actions
        firstIndex: 4
    }
}
