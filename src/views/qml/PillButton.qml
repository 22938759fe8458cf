import QtQuick
import Kiv.Views

// A pill-shaped button: `outlined` (28 high, an ink outline, filled only when lit or expanded),
// `label` (48 high on raised) or `play` (48 high on ink). A title and a trailing hint; with `pillWidth`
// the pill takes that width and pushes the hint to its trailing edge.
StateButton {
    id: control

    enum Kind { Outlined, Label, Play }

    property int kind: PillButton.Label
    property alias title: control.text
    property string hint
    property real pillWidth: -1
    property bool expanded: false
    // Colours the pill gives its title and hint, for hints the caller draws itself.
    readonly property bool fillLit: lit || expanded
    readonly property color titleColor: !enabled ? Theme.quiet : kind === PillButton.Play ? Theme.paper : Theme.ink
    readonly property color hintColor: !enabled ? Theme.quiet : kind === PillButton.Play ? Theme.playHint : Theme.grey
    default property alias hintItems: hintRow.data

    readonly property real sidePadding: kind === PillButton.Outlined ? 11 : 20
    readonly property real gap: kind === PillButton.Outlined ? 8 : 12
    readonly property real naturalWidth: titleText.implicitWidth
        + (hintRow.implicitWidth > 0 ? gap + hintRow.implicitWidth : 0) + 2 * sidePadding

    implicitWidth: pillWidth >= 0 ? pillWidth : naturalWidth
    implicitHeight: kind === PillButton.Outlined ? 28 : 48
    opacity: statePressed ? 0.7 : 1

    background: Item {
        Pill {
            color: {
                switch (control.kind) {
                case PillButton.Outlined: return control.fillLit ? Theme.raised : "transparent"
                case PillButton.Play: return control.fillLit ? Theme.inkHover : Theme.ink
                default: return control.fillLit ? Theme.raisedHover : Theme.raised
                }
            }
            EaseBehavior on color { ease: Theme.controlEase }
        }
    }

    contentItem: Item {
        StyledText {
            id: titleText
            x: control.sidePadding
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textStyle: Theme.textStyle(16, 0, false, 20)
            color: control.titleColor
            thick: true
        }
        Row {
            id: hintRow
            x: control.width - control.sidePadding - width
            anchors.verticalCenter: parent.verticalCenter
            StyledText {
                visible: control.hint !== ""
                objectName: "pillHint"
                text: control.hint
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: control.hintColor
                thick: true
            }
        }
    }

    // The outline sits in front of the content. A Rectangle strokes inside its bounds, so a 1-point
    // border on the full bounds is the stroke centred half a point in.
    Pill {
        visible: control.kind === PillButton.Outlined
        parent: control
        z: 1
        color: "transparent"
        border.width: 1
        border.color: Theme.ink
        opacity: control.enabled && !control.fillLit ? 1 : 0
        EaseBehavior on opacity { ease: Theme.controlEase }
    }
}
