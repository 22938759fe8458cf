import QtQuick
import Kiv.Views

// The first-run window's content, 496 × 644: the top row's hairline and the window's name, and the
// ticket: the bar graphic and the step's words on the upper card, the step's button on the lower one.
// Everything follows the first-run model's step; the buttons call its two operations, or open the
// desktop's sound settings on the denied step.
Item {
    id: root

    // The first-run model.
    property QtObject model: null
    readonly property int step: model ? model.step : 0
    readonly property var screen: FirstRunScreens.forStep(step, model ? model.isFinishing : false)

    width: 496
    height: 644

    Rectangle {
        objectName: "hairline"
        y: 71
        width: 496
        height: 1
        color: Theme.line
    }
    StyledText {
        objectName: "windowName"
        x: 94
        y: 24
        text: "KIV Audio Recorder"
        textStyle: Theme.textStyle(20, 0, false, 24)
        Accessible.ignored: true
    }

    Item {
        id: ticket
        objectName: "ticket"
        x: 16
        y: 88
        width: 464
        height: 540

        Rectangle {
            id: upper
            objectName: "upperCard"
            width: ticket.width
            height: ticket.height - neck.height + 2 - lower.height
            radius: 24
            color: Theme.card

            Hero {
                id: hero
                objectName: "hero"
                x: 16
                y: 26
                width: 432
                height: 88
                readonly property double start: Date.now()
                lift: root.screen.heroFlat ? 0 : 1
                color: root.screen.heroLit ? Theme.ink : Theme.quiet
                breathes: !root.Environment.reduceMotion && !root.screen.heroFlat
                Accessible.ignored: true
                Behavior on lift {
                    NumberAnimation {
                        duration: Theme.heroEase.duration
                        easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.heroEase.curve
                    }
                }
                Behavior on color {
                    ColorAnimation {
                        duration: Theme.heroEase.duration
                        easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.heroEase.curve
                    }
                }
                // The timeline: at most 30 frames a second, none while the bars rest or cannot be seen.
                Timer {
                    objectName: "heroTimeline"
                    interval: 34
                    repeat: true
                    running: hero.breathes && root.Environment.windowVisible
                    onTriggered: hero.seconds = (Date.now() - hero.start) / 1000
                }
            }

            FirstRunScreen {
                id: screenView
                objectName: "screen"
                x: 16
                y: 26 + 88 + 24
                lines: root.screen.headlineLines
                spokenHeadline: root.screen.spokenHeadline
                items: root.screen.items
            }
        }

        TicketNeck {
            id: neck
            objectName: "neck"
            y: upper.height - 1
            width: ticket.width
            height: 26
            tear: true
        }

        Rectangle {
            id: lower
            objectName: "lowerCard"
            y: ticket.height - height
            width: ticket.width
            height: 26 + 48 + 26
            radius: 24
            color: Theme.card

            BlockButton {
                objectName: "stepButton"
                x: 16
                y: 26
                blockWidth: 432
                blockHeight: 48
                textStyle: Theme.textStyle(20, 0, false, 24)
                kind: root.screen.buttonRed ? BlockButton.Red : BlockButton.Ink
                title: root.screen.buttonTitle
                // A probe under way shows only here: the welcome button cannot be pressed again.
                enabled: !(root.screen.action === "checkAccess" && root.model && root.model.isProbing)
                onClicked: root.press()
            }
        }
    }

    // A new step's words come in with a fade; the old ones are gone at once.
    onStepChanged: {
        screenView.opacity = 0
        stepFade.restart()
    }
    NumberAnimation {
        id: stepFade
        target: screenView
        property: "opacity"
        to: 1
        duration: Theme.stepEase.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: Theme.stepEase.curve
    }

    function press() {
        if (!model)
            return
        switch (screen.action) {
        case "checkAccess": model.checkAccess(); break
        case "openSettings": AudioCaptureSettings.open(); break
        case "finish": model.finish(); break
        }
    }
}
