import QtQuick
import Kiv.Views

// One choice of the source popup, 40 points high: its title, then a trailing view (a meter, the
// input's status). A chosen row sits on a soft ink capsule; a dimmed row stays clickable and shows its
// title at full strength while lit.
StateButton {
    id: control

    property bool chosen: false
    property bool dimmed: false
    property bool highlighted: false
    default property alias trailingItems: trailingRow.data
    readonly property bool rowLit: ((hovered || activeFocus) && enabled) || highlighted
    readonly property color trailingColor: dimmed && !rowLit ? Theme.faint : chosen || rowLit ? Theme.ink : Theme.grey

    signal hoverReported(bool inside)

    width: parent ? parent.width : 0
    height: PopupMetrics.rowHeight
    onHoveredChanged: hoverReported(hovered)
    Accessible.selected: chosen

    background: Rectangle {
        radius: 20
        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, control.chosen ? 0.16 : 0)
    }

    contentItem: Item {
        PopupName {
            objectName: "popupName"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, control.width - 32 - 12 - trailingRow.width)
            title: control.text
            lit: control.rowLit
            chosen: control.chosen
            enabled: !control.dimmed || control.rowLit
        }
        Row {
            id: trailingRow
            objectName: "trailing"
            x: control.width - 16 - width
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
        }
    }
}
