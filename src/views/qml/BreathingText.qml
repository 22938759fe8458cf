import QtQuick
import Kiv.Views

// A word that pulses while something waits for the person, from faint to full and back every 2.8 s,
// starting faint when it is first shown; steady under reduced motion. At most 30 redraws a second.
StyledText {
    id: root

    readonly property double start: Date.now()
    property real seconds: 0
    readonly property real breathing: Environment.reduceMotion ? 1 : Motion.breathingOpacity(seconds)

    color: Theme.onStone
    opacity: 0.68 * breathing

    Timer {
        objectName: "breathingTimeline"
        interval: 34
        repeat: true
        running: !root.Environment.reduceMotion && root.Environment.windowVisible && root.visible
        onTriggered: root.seconds = (Date.now() - root.start) / 1000
    }
}
