import QtQuick
import Kiv.Views

// A change animated along one of the theme's animations; shown at once under reduced motion.
Behavior {
    id: behavior

    property themeAnimation ease: Theme.controlEase

    enabled: !(targetProperty.object && targetProperty.object.Environment.reduceMotion)

    PropertyAnimation {
        duration: behavior.ease.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: behavior.ease.curve
    }
}
