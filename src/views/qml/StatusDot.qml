import QtQuick
import Kiv.Views

// A round status light; when `blinking` (and motion is not reduced) it is on for the first half of
// every second counted from when it appeared. Its clock stops while the window is not visible.
Rectangle {
    id: root

    property bool blinking: false
    property real size: 8
    readonly property bool runs: blinking && !Environment.reduceMotion
    property double anchorTime: Date.now()
    property bool on: true

    width: size
    height: size
    radius: size / 2
    opacity: !runs || on ? 1 : 0
    Accessible.ignored: true

    Timer {
        interval: 500 - ((Date.now() - root.anchorTime) % 500)
        running: root.runs && root.Environment.windowVisible
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            root.on = Motion.statusDotOn((Date.now() - root.anchorTime) / 1000)
            interval = 500 - ((Date.now() - root.anchorTime) % 500)
        }
    }
}
