import QtQuick
import Kiv.Views

// One line of text in a style of the type scale, in its line box: exactly lineHeight tall, the glyphs
// 0.015 × size above the middle, nothing clipped when they are taller. With `thick` a copy is drawn
// 0.15 points to the right behind the text, hidden from accessibility, to thicken the Regular weight.
Item {
    id: root

    property string text
    property textStyle textStyle: Theme.textStyle(16, 0, false, 20)
    property color color: Theme.ink
    property bool thick: false
    property int elide: Text.ElideNone
    property int horizontalAlignment: Text.AlignLeft
    readonly property textLineBox box: UncutFont.lineBox(textStyle)
    readonly property font font: UncutFont.styleFont(textStyle)

    implicitWidth: label.implicitWidth
    implicitHeight: textStyle.lineHeight
    Accessible.ignored: true

    // Made only when thickened: most lines are not, and a row of the clip list has several.
    Loader {
        active: root.thick
        sourceComponent: Text {
            x: label.x + 0.15
            y: label.y
            width: label.width
            height: label.height
            text: root.text
            font: root.font
            color: root.color
            elide: root.elide
            horizontalAlignment: root.horizontalAlignment
            verticalAlignment: Text.AlignVCenter
            maximumLineCount: 1
            textFormat: Text.PlainText
            Accessible.ignored: true
        }
    }

    Text {
        id: label
        y: root.box.top
        width: root.width
        height: root.box.natural
        text: root.text
        font: root.font
        color: root.color
        elide: root.elide
        horizontalAlignment: root.horizontalAlignment
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        textFormat: Text.PlainText
        Accessible.name: root.text
    }
}
