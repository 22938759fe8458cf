import QtQuick
import Kiv.Views

// "Listening", pulsing between 20 % and full opacity every 2.8 s while an imported file waits for its
// first analysis; at full opacity and still under reduced motion, paused while the window is hidden.
StyledText {
    id: root

    readonly property bool runs: !Environment.reduceMotion && Environment.windowVisible
    readonly property double start: Date.now()
    property real seconds: 0

    objectName: "listeningStat"
    text: "Listening"
    textStyle: Theme.textStyle(20, 0, false, 24)
    color: Theme.grey
    opacity: Environment.reduceMotion ? 1 : Motion.breathingOpacity(seconds)

    Timer {
        interval: 33
        running: root.runs && root.visible
        repeat: true
        onTriggered: root.seconds = (Date.now() - root.start) / 1000
    }
}
