import QtQuick
import Kiv.Views

// The small circle beside the live tempo, its centre half a cap height above the baseline it stands
// on (y 0 of its parent). Its look comes from the readings, advanced 30 times a second while it moves
// and the window is visible: by the live strip's frames while the strip moves, else by its own timer.
Rectangle {
    id: root

    required property RecordingReadings readings

    y: -readings.pulseRise - height / 2
    width: 4
    height: 4
    radius: 2
    color: Theme.ink
    antialiasing: true
    scale: readings.pulseScale
    opacity: readings.pulseOpacity
    Accessible.ignored: true

    Timer {
        interval: 33
        repeat: true
        running: root.readings.pulseMoves && root.Environment.windowVisible && root.visible && !root.readings.waveMoves
        onTriggered: root.readings.pulseFrame()
    }
}
