import QtQuick
import Kiv.Views

// Plays opacity and vertical offset of its content from two lists of steps (Motion.step(...)), from
// `initialOpacity` and `initialY`, each time `trigger` changes. The two tracks end independently.
// Under reduced motion the content stays as it is.
Item {
    id: root

    property int trigger: 0
    property real initialOpacity: 1
    property real initialY: 0
    property var opacitySteps: []
    property var offsetSteps: []
    default property alias content: holder.data
    property real elapsed: 0
    property bool played: false
    readonly property real length: Math.max(Motion.trackLength(opacitySteps), Motion.trackLength(offsetSteps))
    readonly property bool reduceMotion: Environment.reduceMotion

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        width: root.width
        height: root.height
        opacity: root.reduceMotion ? 1
               : root.played ? Motion.trackValue(root.initialOpacity, root.opacitySteps, root.elapsed)
               : root.initialOpacity
        y: root.reduceMotion ? 0
         : root.played ? Motion.trackValue(root.initialY, root.offsetSteps, root.elapsed)
         : root.initialY
    }

    FrameAnimation {
        id: clock
        onTriggered: {
            root.elapsed = Math.min(root.length, root.elapsed + frameTime)
            if (root.elapsed >= root.length)
                stop()
        }
    }

    onTriggerChanged: {
        if (reduceMotion)
            return
        elapsed = 0
        played = true
        clock.restart()
    }
}
