import QtQuick
import Kiv.Views

// The large elapsed time: the main part in `mainColor`, the fraction fainter (grey when the main part
// is grey too).
Row {
    id: root

    property string main
    property string fraction
    property color mainColor: Theme.ink
    readonly property textStyle textStyle: Theme.textStyle(72, -0.015, true, 72)

    StyledText {
        text: root.main
        textStyle: root.textStyle
        color: root.mainColor
    }
    StyledText {
        text: root.fraction
        textStyle: root.textStyle
        color: Qt.colorEqual(root.mainColor, Theme.grey) ? Theme.grey : Theme.faint
    }
}
