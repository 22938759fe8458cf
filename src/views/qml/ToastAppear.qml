import QtQuick
import Kiv.Views

// How a toast comes and goes: it rises from 8 points below as it fades in, and fades out where it
// stands, keeping what it showed until it has gone. A toast of another id comes in afresh; a note that
// changes stays. Under reduced motion it comes and goes at once.
Item {
    id: root

    // The toast or note to show; none takes it away.
    property var value: null
    // What the content shows: the value, or while it fades out the last one.
    property var held: null
    property real progress: 0
    property bool leaving: false
    readonly property bool moves: !Environment.reduceMotion
    default property alias content: holder.data

    visible: held !== null && held !== undefined

    Item {
        id: holder
        width: root.width
        height: root.height
        opacity: root.progress
        transform: Translate { y: root.leaving ? 0 : 8 * (1 - root.progress) }
    }

    NumberAnimation {
        id: ease
        target: root
        property: "progress"
        duration: Theme.toastEase.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: Theme.toastEase.curve
        onFinished: if (root.leaving) root.held = null
    }

    function present(v) { return v !== undefined && v !== null }
    function keyOf(v) { return present(v) && v.id !== undefined ? v.id : "" }
    function follow() {
        ease.stop()
        if (present(value)) {
            const fresh = !present(held) || leaving || keyOf(held) !== keyOf(value)
            held = value
            leaving = false
            if (!moves) {
                progress = 1
            } else if (fresh) {
                progress = 0
                ease.to = 1
                ease.start()
            }
            return
        }
        if (!present(held))
            return
        if (!moves) {
            held = null
            return
        }
        leaving = true
        ease.to = 0
        ease.start()
    }
    onValueChanged: follow()
    Component.onCompleted: follow()
}
