import QtQuick
import Kiv.Views

// A popup row's title: lit or chosen it turns ink, lit it slides 3 points right (not when chosen,
// disabled or under reduced motion); faint when disabled. Cut at its end when too long.
Item {
    id: root

    property string title
    property bool lit: false
    property bool chosen: false
    // When not given, the title slides whenever it is lit.
    property var slides: undefined
    readonly property bool moved: (slides === undefined ? lit : slides) && !chosen && enabled && !Environment.reduceMotion
    readonly property color textColor: !enabled ? Theme.faint : lit || chosen ? Theme.ink : Theme.grey

    implicitWidth: label.implicitWidth + 0.15
    implicitHeight: 22

    StyledText {
        id: label
        objectName: "popupNameText"
        x: root.moved ? 3 : 0
        width: root.width
        text: root.title
        textStyle: Theme.textStyle(18, 0, false, 22)
        color: root.textColor
        thick: true
        elide: Text.ElideRight
        Behavior on x {
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
        }
        // The colour eases also under reduced motion.
        Behavior on color {
            ColorAnimation { duration: Theme.hoverEase.duration; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.hoverEase.curve }
        }
    }
}
