import QtQuick
import Kiv.Views

// The button that shows or hides the clip list: a 48 × 48 capsule lit on hover or focus, with the
// list icon whose left panel is filled while the list is docked.
StateButton {
    id: control

    property bool open: true

    width: 48
    height: 48
    opacity: statePressed ? 0.7 : 1
    Accessible.name: "Show or hide the clip list"
    Accessible.selected: open

    background: Pill {
        color: Theme.raised
        opacity: control.lit ? 1 : 0
        EaseBehavior on opacity { ease: Theme.controlEase }
    }

    contentItem: Item {
        Canvas {
            id: icon
            objectName: "listIcon"
            x: 14
            y: 16
            width: 20
            height: 16
            readonly property bool open: control.open
            onOpenChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                const u = width / 18
                ctx.reset()
                ctx.fillStyle = Theme.ink
                ctx.strokeStyle = Theme.ink
                if (open)
                    ctx.fillRect(u, u, u * 6, u * 12)
                ctx.lineWidth = 1.4 * u
                ctx.lineCap = "butt"
                ctx.lineJoin = "miter"
                ctx.miterLimit = 10
                ctx.beginPath()
                ctx.roundedRect(0.7 * u, 0.7 * u, 16.6 * u, 12.6 * u, 3 * u, 3 * u)
                ctx.stroke()
                ctx.beginPath()
                ctx.moveTo(7 * u, u)
                ctx.lineTo(7 * u, 13 * u)
                ctx.stroke()
            }
        }
    }

    Tip {
        anchors.fill: parent
        text: control.open ? "Hide list" : "Show list"
    }
}
