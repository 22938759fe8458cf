import QtQuick
import Kiv.Views

// How a popup comes in each time it is shown: from 0.985 of its size about the side it hangs from
// (`originX`, `originY`), `dy` points off and transparent, to its place; a fade alone under reduced
// motion. It goes at once.
Item {
    id: root

    property real dy: -6
    property real originX: 0
    property real originY: 0
    property real progress: 0
    default property alias content: holder.data
    readonly property bool moves: !Environment.reduceMotion

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    width: implicitWidth
    height: implicitHeight

    Item {
        id: holder
        opacity: root.progress
        transform: [
            Scale {
                origin.x: root.originX
                origin.y: root.originY
                xScale: root.moves ? 0.985 + 0.015 * root.progress : 1
                yScale: xScale
            },
            Translate { y: root.moves ? root.dy * (1 - root.progress) : 0 }
        ]
    }

    NumberAnimation {
        id: appear
        target: root
        property: "progress"
        from: 0
        to: 1
        duration: Theme.popupEase.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: Theme.popupEase.curve
    }
    function follow() {
        appear.stop()
        progress = 0
        if (visible)
            appear.start()
    }
    onVisibleChanged: follow()
    Component.onCompleted: follow()
}
