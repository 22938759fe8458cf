import QtQuick
import Kiv.Views

// A popup's card: its content stacked from the top at `padding` from every edge, on a rounded card
// of the popup colour with a soft shadow below. The caller gives the width; the height is the content's.
Item {
    id: card

    property real padding: PopupMetrics.cardPadding
    default property alias content: stack.data

    width: PopupMetrics.cardWidth
    height: stack.implicitHeight + 2 * padding
    implicitHeight: height

    // The shadow, 12 points down: rings that widen and fade stand in for a blur.
    Repeater {
        model: 5
        Rectangle {
            required property int index
            readonly property real grow: index * 4
            x: -grow
            y: 12 - grow
            width: card.width + 2 * grow
            height: card.height + 2 * grow
            radius: 24 + grow
            color: "black"
            opacity: 0.22 / 5
            Accessible.ignored: true
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 24
        color: Theme.popup
        Accessible.ignored: true
    }
    // Takes the clicks that miss every row, so they never reach the scrim behind the card.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }
    Column {
        id: stack
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        spacing: 0
    }
}
