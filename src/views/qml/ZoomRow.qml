import QtQuick
import Kiv.Views

// The invisible 36-point strip under the waveform: dragging down zooms in around the point where the
// drag began (100 points double the magnification), up zooms out, sideways scrolls the zoomed window.
// The magnifier cursor shows over it. `model` is the model's clip edits (zoomAround(anchor, factor,
// bar count), panZoomWindow, zoomWindow); `layout` the waveform's layout above it.
Item {
    id: root

    property var model: null
    property WaveformLayout layout: null
    readonly property int barCount: 133
    property point start
    property point last
    property var anchor: null
    property bool dragging: false

    height: 36

    MouseArea {
        id: area
        objectName: "zoomArea"
        anchors.fill: parent
        hoverEnabled: true
        preventStealing: true
        Component.onCompleted: ZoomCursor.apply(area)
        onPressed: mouse => {
            root.start = Qt.point(mouse.x, mouse.y)
            root.last = Qt.point(0, 0)
            root.anchor = null
            root.dragging = false
        }
        onPositionChanged: mouse => {
            if (!pressed || !root.model) return
            const tx = mouse.x - root.start.x
            const ty = mouse.y - root.start.y
            if (!root.dragging && Math.hypot(tx, ty) < 1) return
            root.dragging = true
            if (root.anchor === null && root.layout) root.anchor = root.layout.fractionAt(root.start.x)
            const dy = ty - root.last.y
            const dx = tx - root.last.x
            root.last = Qt.point(tx, ty)
            if (dy !== 0) root.model.zoomAround(root.anchor, Math.pow(2, dy / 100), root.barCount)
            if (dx !== 0 && root.model.zoomWindow) root.model.panZoomWindow(-dx / root.width)
        }
        onReleased: root.endDrag()
        onCanceled: root.endDrag()
    }

    function endDrag() {
        last = Qt.point(0, 0)
        anchor = null
        dragging = false
    }

    Accessible.role: Accessible.Slider
    Accessible.name: "Zoom"
    Accessible.description: "Drag down to zoom in, up to zoom out, sideways to scroll"
    Accessible.onIncreaseAction: if (model) model.zoomAround(null, 2, barCount)
    Accessible.onDecreaseAction: if (model) model.zoomAround(null, 0.5, barCount)
}
