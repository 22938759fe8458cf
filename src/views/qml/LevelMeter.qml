import QtQuick
import Kiv.Views

// Three bars that bounce on their own while an application plays: redrawn at most 30 times a second,
// still while the window is away, held at 0.7 under reduced motion. `rows.meterSeconds(key)` tells how
// long the meter of that application has been shown.
Item {
    id: root

    property SourcePopupRows rows: null
    property string key
    property color color: Theme.grey
    property real t: 0

    implicitWidth: 1.5 * 3 + 3 * 2
    implicitHeight: 14
    Accessible.role: Accessible.Indicator
    Accessible.name: "Playing"

    function seconds() { return rows ? rows.meterSeconds(key) : 0 }
    onVisibleChanged: if (visible) t = seconds()
    Component.onCompleted: t = seconds()

    Timer {
        interval: 33
        repeat: true
        running: root.visible && !root.Environment.reduceMotion && root.Environment.windowVisible
        onTriggered: root.t = root.seconds()
    }
    Repeater {
        model: 3
        Rectangle {
            required property int index
            objectName: "levelBar" + index
            readonly property real scale_: PopupMetrics.levelMeterScale(root.t, index, root.Environment.reduceMotion)
            x: index * 4.5
            y: root.height - height
            width: 1.5
            height: 14 * scale_
            color: root.color
        }
    }
}
