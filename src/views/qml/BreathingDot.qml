import QtQuick
import Kiv.Views

// A round mark whose opacity breathes between 20 % and 100 % every 2.8 s while something is under
// way; steady under reduced motion, paused while the window is not visible. Colour: `color`.
Rectangle {
    id: root

    property real size: 8
    readonly property bool runs: !Environment.reduceMotion && Environment.windowVisible
    readonly property double start: Date.now()
    property real seconds: 0

    width: size
    height: size
    radius: size / 2
    opacity: Environment.reduceMotion ? 1 : Motion.breathingOpacity(seconds)
    Accessible.ignored: true

    Timer {
        interval: 33
        running: root.runs && root.visible
        repeat: true
        onTriggered: root.seconds = (Date.now() - root.start) / 1000
    }
}
