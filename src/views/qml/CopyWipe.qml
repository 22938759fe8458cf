import QtQuick
import Kiv.Views

// A short sweep across the kept band on each copy of the clip: the fill runs from the band's left to
// its right edge in 0.18 s with a 1-point edge, then fades over 0.27 s. Under reduced motion the band
// only fades, over 0.6 s. Takes no hits.
Item {
    id: root

    property int count: 0
    property real bandLower: 0
    property real bandUpper: 0
    property real stripHeight: 272
    property real sweep: 0
    property real fade: 0
    readonly property real bandWidth: bandUpper - bandLower
    readonly property bool reduceMotion: Environment.reduceMotion
    readonly property bool running: wipe.running || still.running

    onCountChanged: {
        if (!enabled) return
        wipe.stop()
        still.stop()
        if (reduceMotion) still.restart()
        else wipe.restart()
    }

    Rectangle {
        objectName: "wipeFill"
        visible: root.running && root.fade > 0
        x: root.bandLower
        width: root.reduceMotion ? root.bandWidth : root.bandWidth * root.sweep
        height: root.stripHeight
        color: Theme.ink
        opacity: 0.05 * root.fade
    }
    Rectangle {
        objectName: "wipeEdge"
        visible: root.running && !root.reduceMotion && root.fade > 0
        x: root.bandLower + (root.bandWidth - 1) * root.sweep
        width: 1
        height: root.stripHeight
        color: Theme.grey
        opacity: root.fade
    }

    SequentialAnimation {
        id: wipe
        PropertyAction { target: root; property: "fade"; value: 1 }
        NumberAnimation { target: root; property: "sweep"; from: 0; to: 1; duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 0, 0.2, 1, 1, 1] }
        NumberAnimation { target: root; property: "fade"; from: 1; to: 0; duration: 270; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.3, 0, 0.2, 1, 1, 1] }
    }
    SequentialAnimation {
        id: still
        PropertyAction { target: root; property: "sweep"; value: 1 }
        // (1 − t)² from 1 to 0: the complement of the quadratic ease-out.
        NumberAnimation { target: root; property: "fade"; from: 1; to: 0; duration: 600; easing.type: Easing.OutQuad }
    }
}
