import QtQuick
import Kiv.Views

// The application's alert card: a title, a text and one or two answers, 400 points wide; it grows in
// height only. `answered` carries AlertAnswer.Primary for the primary button or Return,
// AlertAnswer.Secondary for the secondary one or Escape.
Item {
    id: card

    property string title
    property string text
    property string primary: qsTr("OK")
    property string secondary
    signal answered(int response)
    // Room around the card for its shadow, the same on every side so the card stays centred.
    readonly property int shadowMargin: 40

    width: face.width + 2 * shadowMargin
    height: face.height + 2 * shadowMargin
    focus: true
    Accessible.role: Accessible.Dialog
    Accessible.name: title

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            card.answered(AlertAnswer.Primary)
            event.accepted = true
        } else if (event.key === Qt.Key_Escape) {
            card.answered(AlertAnswer.Secondary)
            event.accepted = true
        }
    }

    // The shadow, 16 points down: rings that widen and fade stand in for a blur.
    Repeater {
        model: 6
        Rectangle {
            required property int index
            readonly property real grow: index * 4
            x: face.x - grow
            y: face.y + 16 - grow
            width: face.width + 2 * grow
            height: face.height + 2 * grow
            radius: 24 + grow
            color: "black"
            opacity: 0.3 / 6
            Accessible.ignored: true
        }
    }

    Rectangle {
        id: face
        objectName: "alertCard"
        x: card.shadowMargin
        y: card.shadowMargin
        width: 400
        height: column.implicitHeight + 48
        radius: 24
        color: Theme.card

        Column {
            id: column
            x: 24
            y: 24
            width: face.width - 48

            Text {
                id: titleText
                width: parent.width
                text: card.title
                font: UncutFont.font(20, false)
                color: Theme.ink
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item { width: 1; height: 8 }
            Text {
                id: bodyText
                width: parent.width
                text: card.text
                font: UncutFont.font(16, false)
                color: Theme.grey
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Item { width: 1; height: 24 }
            Row {
                id: buttons
                width: parent.width
                spacing: 8
                readonly property int count: card.secondary !== "" ? 2 : 1

                AlertButton {
                    objectName: "primaryButton"
                    width: (buttons.width - buttons.spacing * (buttons.count - 1)) / buttons.count
                    first: true
                    title: card.primary
                    onClicked: card.answered(AlertAnswer.Primary)
                }
                AlertButton {
                    objectName: "secondaryButton"
                    visible: card.secondary !== ""
                    width: (buttons.width - buttons.spacing) / 2
                    first: false
                    title: card.secondary
                    onClicked: card.answered(AlertAnswer.Secondary)
                }
            }
        }
    }
}
