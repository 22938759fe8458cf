import QtQuick
import Kiv.Views

// Hands the selected clip to a sharing service or shows its file; then the export formats. Keyboard
// indices: 0 to 3 the services, 4 Show in Finder, 5 to 8 the formats. A service this desktop cannot
// offer keeps its row: choosing it says so with a beep, as the model does for any unavailable service.
PopupCard {
    id: card

    readonly property var highlight: AppModel.popups.popupHighlight
    readonly property var services: ["AirDrop", "Mail", "Messages", "Notes"]

    Accessible.role: Accessible.Grouping
    Accessible.name: "Share"

    PopupRows { id: actions; model: AppModel }
    ExportPopupRows { id: clip; model: AppModel; open: AppModel.popups.popup === PopupKind.Share }

    PopupHeader {
        id: header
        objectName: "shareHeader"
        Accessible.role: Accessible.StaticText
        Accessible.name: clip.clipTitle + ", " + clip.keptLength
        StyledText {
            objectName: "shareTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, header.contentWidth - 12 - length.width)
            text: clip.clipTitle
            textStyle: Theme.textStyle(16, 0, false, 20)
            color: Theme.grey
            elide: Text.ElideRight
        }
        StyledText {
            id: length
            objectName: "shareLength"
            x: header.contentWidth - width
            anchors.verticalCenter: parent.verticalCenter
            text: clip.keptLength
            textStyle: Theme.textStyle(16, 0, true, 20)
            color: Theme.grey
        }
    }
    PopupSeparator {}
    Repeater {
        model: card.services
        PopupItem {
            required property string modelData
            required property int index
            objectName: "shareRow" + index
            text: modelData
            highlighted: card.highlight === index
            onHoverReported: inside => actions.hover(index, inside, false)
            onClicked: actions.activate(index)
        }
    }
    PopupSeparator {}
    PopupItem {
        objectName: "shareRow4"
        text: "Show in Finder"
        highlighted: card.highlight === 4
        onHoverReported: inside => actions.hover(4, inside, false)
        onClicked: actions.activate(4)
    }
    PopupSeparator {}
    FormatRow {
        objectName: "formatRow"
        rows: actions
        firstIndex: 5
    }
}
