import QtQuick
import Kiv.Views

// One button of the alert card: a full pill, ink for the primary answer, raised for the other.
StateButton {
    id: control

    property bool first: true
    property alias title: control.text

    implicitHeight: 48
    implicitWidth: label.implicitWidth + 40
    opacity: statePressed ? 0.7 : 1

    background: Pill {
        color: control.first ? (control.lit ? Theme.inkHover : Theme.ink)
                             : (control.lit ? Theme.raisedHover : Theme.raised)
        EaseBehavior on color { ease: Theme.controlEase }
    }

    contentItem: Item {
        StyledText {
            id: label
            anchors.centerIn: parent
            text: control.text
            textStyle: Theme.textStyle(16, 0, false, 20)
            color: control.first ? Theme.paper : Theme.ink
            thick: true
        }
    }
}
