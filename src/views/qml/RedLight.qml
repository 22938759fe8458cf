import QtQuick
import Kiv.Views

// The wide red glow that flashes around the record button at every start of a take: a red elliptical
// gradient fading out over 0.7 s. Nothing under reduced motion.
Canvas {
    id: root

    property int trigger: 0

    width: 1280
    height: 720
    opacity: 0
    enabled: false
    visible: !Environment.reduceMotion && opacity > 0
    Accessible.ignored: true

    onTriggerChanged: {
        if (Environment.reduceMotion)
            return
        flash.restart()
    }
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.save()
        ctx.scale(1, height / width)
        const r = width / 2
        const gradient = ctx.createRadialGradient(r, r, 0, r, r, r)
        gradient.addColorStop(0, Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0.13))
        gradient.addColorStop(0.7, Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0))
        gradient.addColorStop(1, Qt.rgba(Theme.red.r, Theme.red.g, Theme.red.b, 0))
        ctx.fillStyle = gradient
        ctx.fillRect(0, 0, width, width)
        ctx.restore()
    }

    SequentialAnimation {
        id: flash
        PropertyAction { target: root; property: "opacity"; value: 1 }
        NumberAnimation {
            target: root; property: "opacity"; to: 0; duration: 700
            easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.heroEase.curve
        }
    }
}
