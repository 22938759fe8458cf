import QtQuick
import Kiv.Views

// The take under way at the top of the list: a red row with a blinking light, "Recording" and the
// elapsed time; it opens downward as it appears.
Item {
    id: root

    property bool grown: false
    readonly property bool reduceMotion: Environment.reduceMotion
    readonly property bool paused: take.paused
    readonly property string timerText: take.timerText

    TakeRow {
        id: take
        model: AppModel
    }
    // Redrawn ten times a second while the window is on screen.
    Timer {
        interval: 100
        repeat: true
        running: root.Environment.windowVisible && !take.paused
        onTriggered: take.tick = take.tick + 1
    }

    width: ListView.view ? ListView.view.width : 0
    height: grown || reduceMotion ? 48 : 1
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: "Recording, " + take.sourceText

    Component.onCompleted: grown = true
    Behavior on height {
        enabled: !root.reduceMotion
        NumberAnimation { duration: 240; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.rowAppearEase.curve }
    }

    Rectangle {
        width: root.width
        height: 48
        radius: 24
        color: Theme.red

        StatusDot {
            x: 16 + (20 - width) / 2 - 2
            anchors.verticalCenter: parent.verticalCenter
            size: 7
            color: Theme.onRed
            blinking: !root.paused
        }
        StyledText {
            x: 48
            anchors.verticalCenter: parent.verticalCenter
            text: "Recording"
            textStyle: Theme.textStyle(20, 0, false, 24)
            color: Theme.onRed
            thick: true
        }
        StyledText {
            objectName: "takeTimer"
            x: parent.width - 16 - width
            anchors.verticalCenter: parent.verticalCenter
            text: root.timerText
            textStyle: Theme.textStyle(16, 0, true, 20)
            color: Theme.onRed
        }
    }
}
