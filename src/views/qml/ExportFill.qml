import QtQuick
import Kiv.Views

// The progress of an export the user waits for, as a fill across the kept band with a 1-point edge;
// once the export has finished the full fill fades out over 0.5 s. Takes no hits.
Item {
    id: root

    // {fraction, finished} as the model shows its export wait.
    property var wait: null
    property real bandLower: 0
    property real bandUpper: 0
    property real stripHeight: 272
    property real fadeOut: 1
    readonly property bool finished: wait ? wait.finished === true : false
    readonly property real fraction: finished ? 1 : (wait ? Math.min(Math.max(wait.fraction, 0), 1) : 0)
    readonly property real shownOpacity: finished ? fadeOut : 1
    readonly property real bandWidth: bandUpper - bandLower
    readonly property real fillWidth: Math.round(bandWidth * fraction)

    onFinishedChanged: {
        if (finished) fade.restart()
        else { fade.stop(); fadeOut = 1 }
    }

    Rectangle {
        objectName: "exportFill"
        visible: root.shownOpacity > 0
        x: root.bandLower
        width: root.fillWidth
        height: root.stripHeight
        color: Theme.ink
        opacity: 0.05 * root.shownOpacity
    }
    Rectangle {
        objectName: "exportEdge"
        visible: root.shownOpacity > 0
        x: root.bandLower + Math.min(root.bandWidth - 1, root.fillWidth)
        width: 1
        height: root.stripHeight
        color: Theme.grey
        opacity: root.shownOpacity
    }

    NumberAnimation { id: fade; target: root; property: "fadeOut"; from: 1; to: 0; duration: 500; easing.type: Easing.OutQuad }
}
