import QtQuick
import QtQuick.Shapes

// A small right-pointing chevron in a 6 × 10 frame, stroked in `color`.
Shape {
    id: root
    property color color: "white"

    width: 6
    height: 10
    Accessible.ignored: true

    ShapePath {
        strokeColor: root.color
        strokeWidth: 1.4
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        miterLimit: 10
        startX: 1; startY: 1
        PathLine { x: 5; y: 5 }
        PathLine { x: 1; y: 9 }
    }
}
