import QtQuick
import Kiv.Views

// A solid pill button, red or ink, with a title and an optional hint. With `keyFeel` it shrinks a
// little while pressed and sits a point lower while `latched`, like a key (not under reduced motion).
StateButton {
    id: control

    enum Kind { Red, Ink }

    property int kind: BlockButton.Ink
    property alias title: control.text
    property string hint
    property real blockWidth: -1
    property real blockHeight: 48
    property textStyle textStyle: Theme.textStyle(16, 0, false, 20)
    property bool keyFeel: false
    property bool latched: false
    readonly property bool reduceMotion: Environment.reduceMotion
    readonly property bool feels: keyFeel && !reduceMotion

    readonly property real naturalWidth: titleText.implicitWidth
        + (hint !== "" ? 12 + hintText.implicitWidth : 0) + 40

    implicitWidth: blockWidth >= 0 ? blockWidth : naturalWidth
    implicitHeight: blockHeight

    background: Pill {
        id: fill
        readonly property color rest: control.kind === BlockButton.Red ? Theme.red : Theme.ink
        readonly property color hot: control.kind === BlockButton.Red ? Theme.redHover : Theme.inkHover
        color: control.lit ? hot : rest
        EaseBehavior on color { ease: Theme.hoverEase }
    }

    contentItem: Item {
        Row {
            // The padded row sits in the middle of a fixed width, never nearer its edges than the padding.
            x: Math.max(20, (control.width - implicitWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            StyledText {
                id: titleText
                text: control.text
                textStyle: control.textStyle
                color: control.kind === BlockButton.Red ? Theme.onRed : Theme.paper
                thick: true
            }
            StyledText {
                id: hintText
                visible: control.hint !== ""
                text: control.hint
                textStyle: control.textStyle
                color: control.kind === BlockButton.Red ? Theme.onRedSoft : Theme.grey
                thick: true
            }
        }
    }

    scale: feels && statePressed ? 0.96 : 1
    transform: Translate {
        y: control.feels && control.latched ? 1 : 0
        EaseBehavior on y { ease: Theme.latchEase }
    }
    // Down quickly and linearly, back up with a soft landing.
    EaseBehavior on scale { ease: control.statePressed ? Theme.pressEase : Theme.releaseEase }
}
