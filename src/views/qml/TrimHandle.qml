import QtQuick
import Kiv.Views

// One trim handle: a 24-point column whose 1-point line stands at 11.5 … 12.5, a flag at its top
// pointing into the kept region, and above the strip a tag with the handle's time (and the kept
// length in beats or bars), shown while hovered, dragged or focused from the keyboard. Red while the
// clip loops; the line flashes on each loop wrap. The view above handles its presses and keys.
KeyFocusItem {
    id: root

    property bool isStart: true
    property string time
    property string beats
    property real stripHeight: 272
    property bool isDragging: false
    property bool isFocused: false
    property bool looping: false
    property int wraps: 0
    readonly property bool hovered: area.containsMouse
    readonly property alias pressed: area.pressed
    // The line, the flag and the tag turn red and back together over 0.2 s; at once under reduced motion.
    property color lineColor: looping ? Theme.red : Theme.handle
    property color tagColor: looping ? Theme.red : Theme.ink
    property color tagTextColor: looping ? Theme.onRed : Theme.paper
    Behavior on lineColor { enabled: !root.Environment.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve } }
    Behavior on tagColor { enabled: !root.Environment.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve } }
    Behavior on tagTextColor { enabled: !root.Environment.reduceMotion; ColorAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve } }
    readonly property bool tagShown: hovered || isFocused || isDragging
    readonly property Item tag: tag

    signal hoverChanged(bool inside)
    signal grabbed(real x)
    signal moved(real x)
    signal letGo()
    signal cancelled()

    width: 24
    height: stripHeight

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: Qt.SizeHorCursor
        onContainsMouseChanged: root.hoverChanged(containsMouse)
        onPressed: mouse => root.grabbed(mouse.x)
        onPositionChanged: mouse => { if (pressed) root.moved(mouse.x) }
        onReleased: root.letGo()
        onCanceled: root.cancelled()
    }

    LiftAnimator {
        x: 11.5
        width: 1
        height: root.stripHeight
        trigger: root.looping ? root.wraps : 0
        opacitySteps: [Motion.step(0.4, 0, [0, 0, 1, 1, 1, 1]), Motion.step(1.0, 0.26, Motion.settleCurve)]
        offsetSteps: [Motion.step(0, 0, [0, 0, 1, 1, 1, 1])]

        Rectangle {
            objectName: "handleLine"
            width: 1
            height: root.stripHeight
            color: root.lineColor
        }
    }

    TriangleFlag {
        objectName: "flag"
        x: root.isStart ? 11.5 : 2.5
        width: 10
        height: 10
        pointsRight: root.isStart
        color: root.lineColor
    }

    Item {
        id: tag
        objectName: "tag"
        readonly property color textColor: root.tagTextColor
        x: root.isStart ? 11.5 : 12.5 - width
        y: -28
        width: row.width + 24
        height: 28
        opacity: root.tagShown ? 1 : 0

        TagShape {
            anchors.fill: parent
            squareBottomLeft: root.isStart
            color: root.tagColor
        }
        Row {
            id: row
            x: 12
            y: (28 - height) / 2
            StyledText {
                objectName: "tagTime"
                text: root.time
                textStyle: Theme.textStyle(16, 0, true, 20)
                color: tag.textColor
            }
            Item {
                visible: root.beats !== ""
                width: 17
                height: 20
                Rectangle { x: 8; y: 3; width: 1; height: 14; color: tag.textColor; opacity: 0.2 }
            }
            StyledText {
                objectName: "tagBeats"
                visible: root.beats !== ""
                text: root.beats
                textStyle: Theme.textStyle(16, 0, true, 20)
                color: tag.textColor
                opacity: 0.55
            }
        }
    }
}
