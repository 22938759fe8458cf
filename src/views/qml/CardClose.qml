import QtQuick
import Kiv.Views

// The toast's close button: a small cross on a stone pill, lit on hover or focus.
StateButton {
    id: control

    implicitWidth: 52
    implicitHeight: 32
    Accessible.name: "Close"

    background: Pill {
        color: control.lit ? Theme.stoneHover : Theme.stoneButton
        EaseBehavior on color { ease: Theme.controlEase }
    }
    contentItem: Item {
        Canvas {
            x: 21
            y: 11
            width: 10
            height: 10
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.strokeStyle = Theme.onStone
                ctx.lineWidth = 1.2
                ctx.lineCap = "round"
                ctx.lineJoin = "miter"
                ctx.miterLimit = 10
                ctx.beginPath()
                ctx.moveTo(1, 1); ctx.lineTo(9, 9)
                ctx.moveTo(9, 1); ctx.lineTo(1, 9)
                ctx.stroke()
            }
        }
    }
}
