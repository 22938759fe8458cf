import QtQuick
import Kiv.Views

// The screen shown while a take runs, over the whole content area: the timer with the turning reels,
// the live key and tempo on the right, the take's live strip across the middle, and Pause (Resume)
// and Discard at the bottom. It fades in when it is first shown. Its timelines run only while the
// window is visible and there is something to move.
Item {
    id: root

    readonly property var layout: Environment.mainLayout
    readonly property real contentW: layout.size.width
    readonly property real contentH: layout.size.height
    // The docked list and its gap; the screen's left edge lies 40 points further in.
    readonly property real listPart: layout.listAllowance
    readonly property real leftEdge: listPart + 40
    readonly property bool windowVisible: Environment.windowVisible
    readonly property bool reduceMotion: Environment.reduceMotion
    property bool shown: false
    readonly property RecordingReadings readings: RecordingReadings {
        model: AppModel
        reduceMotion: root.reduceMotion
        active: root.windowVisible
    }

    width: contentW
    height: contentH
    opacity: shown || reduceMotion ? 1 : 0
    EaseBehavior on opacity { ease: Theme.landingEase }
    Component.onCompleted: shown = true

    Item {
        id: timerGroup
        objectName: "timerGroup"
        x: root.leftEdge - 3
        y: 114
        width: reels.x + reels.width
        height: Math.max(bigTimer.height, reels.y + reels.height)
        Accessible.role: Accessible.StaticText
        Accessible.name: "Elapsed"
        Accessible.description: root.readings.elapsedText

        // The reels follow the timer through a binding, not a Row, which would lay out again while a
        // frame is drawn whenever the timer's text changes width.
        BigTimer {
            id: bigTimer
            objectName: "bigTimer"
            main: root.readings.timerMain
            fraction: root.readings.timerFraction
            mainColor: Theme.ink
        }
        Reels {
            id: reels
            objectName: "reels"
            x: bigTimer.width + 32
            y: 16
            angle: root.readings.reelAngle
        }

        // While the strip moves, its frames advance the timer too.
        Timer {
            interval: 50
            repeat: true
            running: root.windowVisible && root.readings.clockRuns && !root.readings.waveMoves
            onTriggered: root.readings.tick()
        }
    }

    Item {
        objectName: "liveValues"
        x: root.leftEdge
        y: 138
        width: root.contentW - root.listPart - 80
        height: valuesRow.height

        Row {
            id: valuesRow
            x: parent.width - width
            spacing: 24
            LiveValue {
                objectName: "liveKey"
                value: root.readings.keyValue
                spoken: root.readings.keySpoken
            }
            LiveValue {
                objectName: "liveTempo"
                visible: root.readings.bpmText !== ""
                value: root.readings.bpmText
                TempoPulse {
                    objectName: "tempoPulse"
                    readings: root.readings
                }
            }
        }
    }

    LiveTakeWave {
        objectName: "liveWave"
        x: root.leftEdge
        y: 300
        width: implicitWidth
        height: implicitHeight
        levels: AppModel.liveLevels
        count: Math.max(Math.floor((root.contentW - root.listPart - 77) / 5), 1)
        stripHeight: root.contentH - 760 + 272
        bars: root.readings.waveBars
        glide: root.readings.waveGlide
        reduceMotion: root.reduceMotion
        // The strip lies on the ticket's middle card.
        ground: Theme.card
        Accessible.ignored: true

        FrameAnimation {
            running: root.windowVisible && root.readings.waveMoves
            onTriggered: root.readings.waveFrame()
        }
    }

    Item {
        id: controls
        objectName: "recordingControls"
        x: root.listPart + 32
        y: root.contentH - 90
        width: root.contentW - root.listPart - 64
        height: pauseButton.height

        PillButton {
            id: pauseButton
            objectName: "pauseButton"
            kind: PillButton.Play
            title: root.readings.paused ? "Resume" : "Pause"
            Accessible.name: root.readings.paused ? "Resume recording" : "Pause recording"
            onClicked: AppModel.take.togglePause()
            HintText {
                objectName: "pauseHint"
                visible: controls.width >= 620
                text: "Space"
                color: pauseButton.hintColor
            }
        }

        PillButton {
            objectName: "discardButton"
            x: parent.width - width
            kind: PillButton.Label
            title: "Discard"
            onClicked: AppModel.take.discardTake(true)
            Tip {
                anchors.fill: parent
                text: "Stop without saving"
            }
        }
    }
}
