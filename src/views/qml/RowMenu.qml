import QtQuick
import Kiv.Views

// What a right click on a clip of the list offers: rename, show, export, copy and, after a separator,
// delete. Leaving a row clears the highlight.
PopupCard {
    id: card

    readonly property var highlight: AppModel.popups.popupHighlight

    Accessible.role: Accessible.Grouping
    Accessible.name: "Clip"

    PopupRows { id: actions; model: AppModel }

    Repeater {
        model: actions.rowMenuRows
        Column {
            required property var modelData
            required property int index
            width: parent.width
            PopupSeparator { visible: index === 4 }
            PopupItem {
                objectName: "rowMenuRow" + index
                text: modelData.title
                trailing: modelData.trailing
                highlighted: card.highlight === index
                onHoverReported: inside => actions.hover(index, inside, true)
                onClicked: actions.activate(index)
            }
        }
    }
}
