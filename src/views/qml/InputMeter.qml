import QtQuick
import Kiv.Views

// Three bars following the probed input's level; a change eases linearly over 0.1 s.
Item {
    id: root

    property real level: 0
    property color color: Theme.grey

    implicitWidth: 1.5 * 3 + 3 * 2
    implicitHeight: 14
    Accessible.role: Accessible.Indicator
    Accessible.name: "Sound coming in"

    Repeater {
        model: 3
        Rectangle {
            required property int index
            objectName: "inputBar" + index
            x: index * 4.5
            y: root.height - height
            width: 1.5
            height: PopupMetrics.inputMeterBarHeight(root.level, index)
            color: root.color
            Behavior on height { NumberAnimation { duration: 100 } }
        }
    }
}
