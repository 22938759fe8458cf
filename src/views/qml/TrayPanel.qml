import QtQuick
import Kiv.Views

// The tray item's panel: "Start recording", "Open KIV", "Source", "Settings…" and "Quit KIV" on a
// rounded card 232 points wide. A row lights when the pointer is over it or the keyboard has moved to
// it (Up, Down; Return or Space chooses); choosing one reports its index in that order.
Item {
    id: root

    property string shortcutText
    property string sourceLabel
    property string settingsKey: "Ctrl+,"
    property int highlighted: -1
    readonly property real cardRadius: 16
    readonly property var cardRects: [Qt.rect(0, 0, width, height)]
    readonly property int rowCount: 5

    signal chosen(int row)
    signal dismissed()

    width: 232
    height: stack.implicitHeight + 10
    focus: true
    Accessible.role: Accessible.PopupMenu
    Accessible.name: "KIV menu"

    Keys.onUpPressed: highlighted = highlighted <= 0 ? rowCount - 1 : highlighted - 1
    Keys.onDownPressed: highlighted = (highlighted + 1) % rowCount
    Keys.onReturnPressed: if (highlighted >= 0) chosen(highlighted)
    Keys.onEnterPressed: if (highlighted >= 0) chosen(highlighted)
    Keys.onSpacePressed: if (highlighted >= 0) chosen(highlighted)

    component PanelRow: StateButton {
        id: row

        required property int index
        required property Item panel
        property string value
        property bool chevron: false
        readonly property bool rowLit: panel.highlighted === index
        readonly property color rowColor: rowLit ? Theme.ink : Theme.grey

        objectName: "trayRow" + index
        width: parent ? parent.width : 0
        height: 30
        focusPolicy: Qt.NoFocus
        onHoveredChanged: {
            if (hovered) panel.highlighted = index
            else if (panel.highlighted === index) panel.highlighted = -1
        }
        onClicked: panel.chosen(index)

        contentItem: Item {
            StyledText {
                objectName: "rowTitle"
                x: 9 + (row.rowLit && !Environment.reduceMotion ? 3 : 0)
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, trailing.x - 12 - 9)
                text: row.text
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: row.rowColor
                thick: true
                elide: Text.ElideRight
                Behavior on x {
                    NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
                }
                Behavior on color {
                    ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
                }
            }
            Row {
                id: trailing
                x: row.width - 9 - width
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                StyledText {
                    objectName: "rowValue"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.value !== ""
                    width: Math.min(implicitWidth, row.width - 120)
                    text: row.value
                    textStyle: Theme.textStyle(14, 0, false, 18)
                    color: row.rowColor
                    elide: Text.ElideRight
                    Behavior on color {
                        ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
                    }
                }
                Chevron {
                    objectName: "rowChevron"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: row.chevron
                    color: row.rowColor
                }
            }
        }
    }

    component PanelSeparator: Item {
        width: parent ? parent.width : 0
        height: 11
        Accessible.ignored: true
        Rectangle {
            x: -5
            y: 5
            width: parent.width + 10
            height: 1
            color: Theme.lineSoft
        }
    }

    Rectangle {
        objectName: "trayCard"
        anchors.fill: parent
        radius: root.cardRadius
        color: Theme.popup
        Accessible.ignored: true
    }

    Column {
        id: stack
        x: 5
        y: 5
        width: root.width - 10
        spacing: 0

        PanelRow { panel: root; index: 0; text: "Start recording"; value: root.shortcutText }
        PanelRow { panel: root; index: 1; text: "Open KIV" }
        PanelSeparator {}
        PanelRow {
            panel: root
            index: 2
            text: "Source"
            value: root.sourceLabel
            chevron: true
            Accessible.description: root.sourceLabel
            Tip { anchors.fill: parent; text: "Change in KIV’s Source menu" }
        }
        PanelSeparator {}
        PanelRow { panel: root; index: 3; text: "Settings…"; value: root.settingsKey }
        PanelRow { panel: root; index: 4; text: "Quit KIV" }
    }
}
