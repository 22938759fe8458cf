import QtQuick
import Kiv.Views

// The large elapsed time: the main part in `mainColor`, the fraction fainter (grey when the main part
// is grey too). The fraction follows the main part through a binding, not a Row: a Row lays out while
// a frame is drawn, and the size it changes there costs the window a second, empty frame at every
// tick of the timer.
Item {
    id: root

    property string main
    property string fraction
    property color mainColor: Theme.ink
    readonly property textStyle textStyle: Theme.textStyle(72, -0.015, true, 72)

    implicitWidth: mainPart.width + fractionPart.width
    implicitHeight: Math.max(mainPart.height, fractionPart.height)

    // Glyphs this large are not cached by the software renderer: they are filled as outlines at every
    // frame that touches them, each whole-window repaint of a resize among them. Kept as a picture
    // redrawn only when the text or its colour changes, whole pixels wide so that it is copied, not
    // scaled, and with room above and below for glyphs taller than the line.
    Item {
        readonly property real room: 24
        y: -room
        width: Math.ceil(root.implicitWidth)
        height: Math.ceil(root.implicitHeight) + 2 * room
        layer.enabled: true

        StyledText {
            id: mainPart
            objectName: "timerMain"
            y: parent.room
            text: root.main
            textStyle: root.textStyle
            color: root.mainColor
        }
        StyledText {
            id: fractionPart
            objectName: "timerFraction"
            x: mainPart.width
            y: parent.room
            text: root.fraction
            textStyle: root.textStyle
            color: Qt.colorEqual(root.mainColor, Theme.grey) ? Theme.grey : Theme.faint
        }
    }
}
