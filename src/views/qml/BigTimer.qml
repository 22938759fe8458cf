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

    StyledText {
        id: mainPart
        objectName: "timerMain"
        text: root.main
        textStyle: root.textStyle
        color: root.mainColor
    }
    StyledText {
        id: fractionPart
        objectName: "timerFraction"
        x: mainPart.width
        text: root.fraction
        textStyle: root.textStyle
        color: Qt.colorEqual(root.mainColor, Theme.grey) ? Theme.grey : Theme.faint
    }
}
