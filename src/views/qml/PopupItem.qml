import QtQuick
import Kiv.Views

// A clickable popup row 40 points high: its title, then at least 12 points of space, then a trailing
// text. Lit when the keyboard highlights it or the pointer is over it (never when disabled); it reports
// the pointer entering and leaving through `hoverReported` (always false for a disabled row).
StateButton {
    id: control

    property bool highlighted: false
    property string trailing
    property bool monoDigits: false
    readonly property bool rowLit: enabled && (highlighted || ((hovered || activeFocus) && enabled))
    readonly property color trailingColor: !enabled ? Theme.faint : rowLit ? Theme.ink : Theme.grey

    signal hoverReported(bool inside)

    width: parent ? parent.width : PopupMetrics.cardWidth - 2 * PopupMetrics.cardPadding
    height: PopupMetrics.rowHeight
    onHoveredChanged: hoverReported(hovered && enabled)

    contentItem: Item {
        PopupName {
            objectName: "popupName"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, control.width - 32 - 12 - (note.visible ? note.width : 0))
            title: control.text
            lit: control.rowLit
            enabled: control.enabled
        }
        PopupNote {
            id: note
            objectName: "popupNote"
            visible: control.trailing !== ""
            x: control.width - 16 - width
            anchors.verticalCenter: parent.verticalCenter
            text: control.trailing
            textStyle: Theme.textStyle(14, 0, control.monoDigits, 17)
            color: control.trailingColor
            Behavior on color {
                ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
            }
        }
    }
}
