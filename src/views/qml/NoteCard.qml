import QtQuick
import Kiv.Views

// The toast card: a title and a detail on stone, and a trailing button given by the toast.
Rectangle {
    id: card

    property string title
    property string detail
    default property alias trailing: trailingSlot.data
    readonly property bool hovered: hover.hovered

    height: 64
    radius: 16
    color: Theme.stone
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    HoverHandler { id: hover }

    Column {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - 32 - 16 - trailingSlot.width
        StyledText {
            objectName: "toastTitle"
            width: parent.width
            text: card.title
            textStyle: Theme.textStyle(16, 0, false, 20)
            color: Theme.onStone
            elide: Text.ElideRight
        }
        StyledText {
            objectName: "toastDetail"
            width: parent.width
            text: card.detail
            textStyle: Theme.textStyle(16, 0, false, 20)
            color: Theme.onStone
            opacity: 0.68
            elide: Text.ElideRight
        }
    }
    Item {
        id: trailingSlot
        x: card.width - 16 - width
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
