import QtQuick
import Kiv.Views

// A chord's label: the name, then its degree in the key on the same baseline 6 points on, 12 points in
// from a faint rule along the leading edge. It fills the height it is given, the texts in its middle.
Item {
    id: root

    property string name
    property string degree
    property color nameColor: Theme.ink
    property color degreeColor: Theme.grey

    Accessible.ignored: true

    Rectangle {
        width: 1
        height: root.height
        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
    }

    Text {
        id: nameText
        objectName: "chordName"
        x: 12
        // The glyphs sit 0.015 × size above the middle, as every line box of the type scale sets them.
        anchors.verticalCenter: root.verticalCenter
        anchors.verticalCenterOffset: -0.24
        text: root.name
        font: UncutFont.styleFont(Theme.textStyle(16, 0, false, 20))
        color: root.nameColor
        textFormat: Text.PlainText
        maximumLineCount: 1
    }

    Text {
        objectName: "chordDegree"
        visible: root.degree !== ""
        x: nameText.x + nameText.implicitWidth + 6
        anchors.baseline: nameText.baseline
        text: root.degree
        font: UncutFont.styleFont(Theme.textStyle(14, 0, false, 17))
        color: root.degreeColor
        textFormat: Text.PlainText
        maximumLineCount: 1
    }
}
