import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// The application's tooltip: its text in the application font on a raised rounded box with a hairline
// edge, shown after the pointer has rested for the platform's help delay. Long texts wrap.
Controls.ToolTip {
    id: tip

    readonly property textStyle textStyle: Theme.textStyle(13, 0, false, 17)

    delay: 800
    margins: 6
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 6

    contentItem: Text {
        objectName: "tipText"
        text: tip.text
        font: UncutFont.styleFont(tip.textStyle)
        lineHeight: tip.textStyle.lineHeight
        lineHeightMode: Text.FixedHeight
        color: Theme.ink
        wrapMode: Text.WordWrap
        textFormat: Text.PlainText
        width: Math.min(implicitWidth, 320)
    }
    background: Rectangle {
        objectName: "tipBox"
        color: Theme.raised
        radius: 8
        border.width: 1
        border.color: Theme.line
    }
}
