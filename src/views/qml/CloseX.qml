import QtQuick
import QtQuick.Shapes
import Kiv.Views

// A round close button with a cross, for dark, raised or stone ground.
StateButton {
    id: control

    enum Ground { Dark, Raised, Stone }

    property int ground: CloseX.Dark
    readonly property bool hot: lit

    text: qsTr("Close")
    implicitWidth: 28
    implicitHeight: 28
    opacity: statePressed ? 0.7 : 1

    background: Rectangle {
        radius: 14
        color: {
            switch (control.ground) {
            case CloseX.Raised: return control.hot ? Theme.closeHotGrey : Theme.raisedHover
            case CloseX.Stone: return control.hot ? Theme.stoneHover : Theme.stoneButton
            default: return control.hot ? Theme.raisedHover : Theme.raised
            }
        }
        EaseBehavior on color { ease: Theme.closeEase }
    }

    contentItem: Item {
        Shape {
            x: 8
            y: 8
            width: 12
            height: 12
            ShapePath {
                strokeColor: control.ground === CloseX.Stone ? Theme.onStone : Theme.ink
                strokeWidth: 1.5
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.MiterJoin
                PathMove { x: 1.5; y: 1.5 }
                PathLine { x: 10.5; y: 10.5 }
                PathMove { x: 10.5; y: 1.5 }
                PathLine { x: 1.5; y: 10.5 }
            }
        }
    }

    Tip {
        anchors.fill: parent
        text: qsTr("Close (Esc)")
        // Stone is the ground of the settings card, which is what covers the window.
        overCover: control.ground === CloseX.Stone
    }

    containmentMask: QtObject {
        function contains(point: point): bool {
            const dx = point.x - 14, dy = point.y - 14
            return dx * dx + dy * dy <= 14 * 14
        }
    }
}
