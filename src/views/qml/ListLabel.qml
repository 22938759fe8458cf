import QtQuick
import Kiv.Views

// A source popup section's switch row, 32 points high: its title and "On" or "Off". Ink when lit,
// grey otherwise; "On" is always ink.
StateButton {
    id: control

    property bool on: false
    property bool highlighted: false
    readonly property bool rowLit: highlighted || ((hovered || activeFocus) && enabled)
    readonly property color rowColor: rowLit ? Theme.ink : Theme.grey

    signal hoverReported(bool inside)

    width: parent ? parent.width : 0
    height: 32
    onHoveredChanged: hoverReported(hovered)
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.description: on ? "On" : "Off"

    contentItem: Item {
        StyledText {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textStyle: Theme.textStyle(14, 0, false, 17)
            color: control.rowColor
            Behavior on color {
                ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
            }
        }
        OnOffWord {
            objectName: "onOffWord"
            x: control.width - 16 - width
            anchors.verticalCenter: parent.verticalCenter
            on: control.on
            offColor: control.rowColor
            textStyle: Theme.textStyle(14, 0, false, 17)
            Behavior on color {
                ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
            }
        }
    }
}
