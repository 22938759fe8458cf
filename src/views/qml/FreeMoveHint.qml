import QtQuick
import Kiv.Views

// The hint over the waveform while a handle moves on the beat grid: how to move it freely, or that it
// moves freely now. It fades in and goes at once, ignores the mouse, and each new text is announced.
Item {
    id: root

    // Empty: no hint.
    property string text

    objectName: "freeMoveHint"
    width: label.implicitWidth
    height: 20
    enabled: false

    StyledText {
        id: label
        objectName: "freeMoveText"
        anchors.verticalCenter: parent.verticalCenter
        text: root.text
        textStyle: Theme.textStyle(14, 0, false, 17)
        color: Theme.grey
        opacity: 0
        states: State {
            name: "shown"
            when: root.text !== ""
            PropertyChanges { target: label; opacity: 1 }
        }
        transitions: Transition {
            to: "shown"
            enabled: !label.Environment.reduceMotion
            NumberAnimation {
                property: "opacity"
                duration: Theme.hintEase.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.hintEase.curve
            }
        }
    }

    // The announcement: a live text whose name changes to each new hint (an empty hint says nothing).
    Item {
        id: announcer
        objectName: "freeMoveAnnouncement"
        property string said
        Accessible.role: Accessible.StaticText
        Accessible.name: said
    }
    onTextChanged: if (text !== "") announcer.said = text
}
