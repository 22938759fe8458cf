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

    TapeBelt {
        objectName: "tapeBelt"
        x: 80
        y: 12
        width: Math.max(0, root.width - 160)
        height: 2
        phase: root.phase
        colour: Theme.ink
        dotOpacity: 0.18
    }
}
