import QtQuick
import Kiv.Views

// The 20-point overview shown while the waveform is zoomed: round marks for the whole clip (brighter
// in the kept range), a capsule for the window now shown. Drag the capsule to move the window, drag
// its ends to resize it, click beside it to centre the window there. `model` is the model's clip edits
// (moveZoomWindow, setZoomWindowEdges, panZoomWindow); `layout` the waveform's layout.
Item {
    id: root

    property var model: null
    property WaveformLayout layout: null
    readonly property int barCount: 133
    readonly property color lightColour: Qt.rgba(230 / 255, 226 / 255, 218 / 255, 1)
    readonly property color dimColour: Qt.rgba(201 / 255, 197 / 255, 189 / 255, 1)
    // "", "frame", "left" or "right"; the frame's offset from the grab point to the window's start.
    property string grab: ""
    property real grabOffset: 0
    readonly property alias geometry: geometry
    readonly property rect capsule: Qt.rect(capsuleItem.x, capsuleItem.y, capsuleItem.width, capsuleItem.height)

    height: 20

    NavigatorLayout {
        id: geometry
        baseLower: root.layout ? root.layout.baseLower : 0
        baseUpper: root.layout ? root.layout.baseUpper : 1
        shownLower: root.layout ? root.layout.shownLower : 0
        shownUpper: root.layout ? root.layout.shownUpper : 1
        inF: root.layout ? root.layout.inF : 0
        outF: root.layout ? root.layout.outF : 1
        width: root.width
        hoverX: area.containsMouse ? area.mouseX : null
        grabbing: root.grab !== ""
    }

    NavigatorMarks {
        objectName: "marks"
        width: root.width
        height: root.height
        layout: geometry
    }
    Rectangle {
        objectName: "ghost"
        visible: geometry.hasGhost
        x: geometry.ghost.x
        y: geometry.ghost.y
        width: geometry.ghost.width
        height: geometry.ghost.height
        radius: 1
        color: root.lightColour
        opacity: 0.35
    }
    Rectangle {
        id: capsuleItem
        objectName: "capsule"
        readonly property real thickness: geometry.active ? 4 : 2
        readonly property rect window: geometry.windowRect
        width: Math.max(window.width, thickness)
        height: thickness
        x: window.x + window.width / 2 - width / 2
        y: 10 - height / 2
        radius: height / 2
        color: geometry.active ? root.lightColour : root.dimColour
        Behavior on height { enabled: !capsuleItem.Environment.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        Behavior on color { enabled: !capsuleItem.Environment.reduceMotion; ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    MouseArea {
        id: area
        objectName: "navigatorArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        cursorShape: root.grab === "frame" ? Qt.ClosedHandCursor
                   : root.grab !== "" ? Qt.SizeHorCursor
                   : containsMouse ? geometry.cursorAt(mouseX) : Qt.ArrowCursor
        onPressed: mouse => {
            root.grab = ""
            root.apply(mouse.x)
        }
        onPositionChanged: mouse => { if (pressed) root.apply(mouse.x) }
        onReleased: root.grab = ""
        onCanceled: root.grab = ""
    }

    function apply(x) {
        if (!model || !layout) return
        if (grab === "") {
            const half = (layout.shownUpper - layout.shownLower) / 2
            const part = geometry.grabNameAt(x)
            if (part === "left" || part === "right") {
                grab = part
            } else if (part === "frame") {
                grabOffset = geometry.fractionAtX(x) - layout.shownLower
                grab = "frame"
            } else {
                model.moveZoomWindow(geometry.fractionAtX(x) - half)
                grabOffset = half
                grab = "frame"
            }
        }
        const f = geometry.fractionAtX(x)
        if (grab === "left") model.setZoomWindowEdges(barCount, f, layout.shownUpper)
        else if (grab === "right") model.setZoomWindowEdges(barCount, layout.shownLower, f)
        else model.moveZoomWindow(f - grabOffset)
    }

    // "Showing 0:01.5 to 0:04.5" is the element's value (see WaveformAccessible).
    Accessible.role: Accessible.Slider
    Accessible.name: "Overview"
    readonly property string accessibleValue: layout ? layout.overviewValue : ""
    Accessible.onIncreaseAction: if (model) model.panZoomWindow(0.5)
    Accessible.onDecreaseAction: if (model) model.panZoomWindow(-0.5)
}
