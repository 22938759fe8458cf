import QtQuick
import Kiv.Views

// A chord label's colour change: quick to light up (0.2 s), slower to fade back (0.3 s), along the
// settle curve; at once under reduced motion.
Behavior {
    id: behavior

    property bool lit: false

    enabled: !(targetProperty.object && targetProperty.object.Environment.reduceMotion)

    ColorAnimation {
        duration: behavior.lit ? 200 : 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1]
    }
}
