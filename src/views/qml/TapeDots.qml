import QtQuick
import Kiv.Views

// The tape on the lower neck: dots 10 points apart that slide while a take runs. The speed relaxes
// towards 90 points a second at a start and towards rest at a stop, so the motion never jumps; the
// clock stops half a second after a stop, under reduced motion and while the window is not visible.
Item {
    id: root

    property bool runs: false
    readonly property bool reduceMotion: Environment.reduceMotion
    // The motion: position and speed at `since` (ms), and the speed it is heading for.
    property real position: 0
    property real velocity: 0
    property real target: 0
    property double since: 0
    property bool moving: false
    property real phase: 0

    clip: true
    Accessible.ignored: true

    function distanceAt(now) {
        const t = Math.max(0, (now - since) / 1000)
        const e = Math.exp(-13 * t)
        return position + target * t + (velocity - target) * (1 - e) / 13
    }
    function retarget(r) {
        if (reduceMotion)
            return
        const now = Date.now()
        const t = Math.max(0, (now - since) / 1000)
        const e = Math.exp(-13 * t)
        position = distanceAt(now)
        velocity = target + (velocity - target) * e
        target = r ? 90 : 0
        since = now
        if (r)
            moving = true
    }

    onRunsChanged: retarget(runs)
    Component.onCompleted: if (runs) retarget(true)

    FrameAnimation {
        running: root.moving && root.Environment.windowVisible && !root.reduceMotion
        onTriggered: root.phase = root.distanceAt(Date.now()) % 10
    }
    Timer {
        interval: 500
        running: !root.runs && root.moving
        onTriggered: root.moving = false
    }

    Item {
        x: 80
        width: Math.max(0, root.width - 160)
        height: root.height
        clip: true
        // The dots stand still in a row drawn once into a texture; a frame moves only that picture,
        // so neither the dots nor their nodes are touched while the tape slides.
        Item {
            id: dotRow
            width: dots.shown * 10
            height: 2
            Repeater {
                id: dots
                // Enough dots for the widest window, those past the tape's end hidden: a count that
                // followed the width would make every dot anew at each step of a window resize. The
                // window can be wider than a small screen, so the count reads the window's own limit.
                readonly property int shown: Math.max(0, Math.ceil(dotRow.parent.width / 10) + 2)
                readonly property real widest: Math.max(Screen.desktopAvailableWidth,
                                                        MainWindowGeometry.clampedSize(Qt.size(1e6, 1e6)).width)
                model: Math.max(shown, Math.ceil(widest / 10) + 2)
                Rectangle {
                    required property int index
                    visible: index < dots.shown
                    x: index * 10
                    width: 2
                    height: 2
                    radius: 1
                    color: Theme.ink
                    opacity: 0.18
                }
            }
        }
        ShaderEffectSource {
            objectName: "tapeBelt"
            sourceItem: dotRow
            hideSource: true
            // Placed as the dots were, on whole pixels, not blended between two.
            smooth: false
            visible: dotRow.width > 0
            x: root.phase - 10
            y: 12
            width: dotRow.width
            height: dotRow.height
        }
    }
}
