import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// The four export formats side by side, 40 points high; the current one on a soft ink capsule. The
// button at position k has keyboard index `firstIndex` + k; choosing one leaves the popup open.
Row {
    id: root

    required property PopupRows rows
    property int firstIndex: 0

    width: parent ? parent.width : 0
    height: PopupMetrics.rowHeight
    Accessible.role: Accessible.Grouping
    Accessible.name: "Format"

    Repeater {
        model: root.rows.formatWords
        StateButton {
            id: button
            required property string modelData
            required property int index
            readonly property bool current: AppModel.exportFormat.toUpperCase() === modelData
            readonly property bool rowLit: AppModel.popups.popupHighlight === root.firstIndex + index || ((hovered || activeFocus) && enabled)
            objectName: "formatButton" + modelData
            width: root.width / 4
            height: root.height
            text: modelData
            checkable: false
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: current
            Accessible.selected: current
            onClicked: root.rows.chooseFormat(index)

            background: Pill {
                color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, button.current ? 0.16 : 0)
            }
            contentItem: Item {
                StyledText {
                    anchors.centerIn: parent
                    text: button.modelData
                    textStyle: Theme.textStyle(14, 0, false, 17)
                    thick: true
                    color: button.rowLit || button.current ? Theme.ink : Theme.grey
                    Behavior on color {
                        ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
                    }
                }
            }
            // The popup covers the window, so the kit's tip (which hides under popups) does not serve here.
            Loader {
                objectName: "formatTip" + button.modelData
                active: button.index === 1 && button.hovered
                sourceComponent: TipBox {
                    visible: true
                    delay: 800
                    text: "Small files, 320 kbps. For loops, use WAV: an MP3 doesn't loop exactly in every DAW"
                }
            }
        }
    }
}
