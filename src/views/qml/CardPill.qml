import QtQuick
import Kiv.Views

// The toast's text button: a title and a dimmed hint on a stone pill, lit on hover or focus.
StateButton {
    id: control

    property alias title: control.text
    property string hint

    implicitWidth: content.width + 32
    implicitHeight: 32

    background: Pill {
        color: control.lit ? Theme.stoneHover : Theme.stoneButton
        EaseBehavior on color { ease: Theme.controlEase }
    }
    contentItem: Item {
        Row {
            id: content
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            StyledText {
                text: control.text
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: Theme.onStone
            }
            StyledText {
                objectName: "pillHint"
                visible: control.hint !== ""
                text: control.hint
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: Theme.onStone
                opacity: 0.72
            }
        }
    }
}
