import QtQuick
import Kiv.Views

// A live reading on the recording screen: the value (faded in when it arrives), or "Listening" in
// grey while there is none, then an optional trailing item, 12 points after the text, placed on the
// text's baseline (a trailing item sets its own y relative to it). Read aloud as `spoken` when set.
Item {
    id: root

    property string value
    property string spoken
    default property alias trailing: holder.data
    readonly property bool hasValue: value !== ""
    readonly property color foreground: hasValue ? Theme.ink : Theme.grey
    readonly property textStyle textStyle: Theme.textStyle(20, 0, false, 24)
    readonly property textLineBox box: UncutFont.lineBox(textStyle)
    readonly property real textBaseline: box.top + (box.natural - metrics.height) / 2 + metrics.ascent
    readonly property real textWidth: hasValue ? label.implicitWidth : listening.implicitWidth

    implicitWidth: textWidth + (holder.childrenRect.width > 0 ? 12 + holder.childrenRect.width : 0)
    implicitHeight: textStyle.lineHeight
    width: implicitWidth
    height: implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: spoken !== "" ? spoken : hasValue ? value : "Listening"

    FontMetrics {
        id: metrics
        font: UncutFont.styleFont(root.textStyle)
    }

    StyledText {
        id: listening
        objectName: "listeningText"
        visible: !root.hasValue
        text: "Listening"
        textStyle: root.textStyle
        color: Theme.grey
    }

    StyledText {
        id: label
        objectName: "liveValueText"
        visible: root.hasValue
        text: root.value
        textStyle: root.textStyle
        color: Theme.ink
        opacity: root.hasValue ? 1 : 0
        EaseBehavior on opacity { ease: Theme.hintEase }
    }

    Item {
        id: holder
        x: root.textWidth + 12
        y: root.textBaseline
    }
}
