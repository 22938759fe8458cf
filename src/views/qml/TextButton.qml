import QtQuick
import Kiv.Views

// A text that acts as a link: grey, ink and underlined when lit.
StateButton {
    id: control

    property alias title: control.text

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    opacity: statePressed ? 0.7 : 1

    contentItem: Item {
        StyledText {
            id: label
            text: control.text
            textStyle: Theme.textStyle(16, 0, false, 19)
            color: !control.enabled ? Theme.quiet : control.lit ? Theme.ink : Theme.grey
        }
        Rectangle {
            y: parent.height - 1
            width: parent.width
            height: 1
            color: Theme.ink
            opacity: control.lit ? 1 : 0
            EaseBehavior on opacity { ease: Theme.linkEase }
        }
    }
}
