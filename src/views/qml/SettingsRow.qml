import QtQuick
import Kiv.Views

// One row of the settings sheet: the title (and a detail line when there is one) on the left, the
// row's value on the right; a click anywhere on the row runs its action. Rows show no hover, press
// or focus look. At least 56 high; 14 points above and below when a detail line is shown.
StateButton {
    id: row

    property string title
    property string detail
    property string value
    // The trailing view.
    default property alias trailing: slot.data
    readonly property bool hasDetail: detail !== ""
    readonly property real textWidth: Math.max(0, width - 24 - slot.width)

    implicitWidth: 448
    implicitHeight: Math.max(56, Math.max(texts.height, slot.height) + (hasDetail ? 28 : 0))
    text: title
    Accessible.description: value

    contentItem: Item {
        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, row.textWidth)
            spacing: 4

            StyledText {
                objectName: "rowTitle"
                text: row.title
                textStyle: Theme.textStyle(20, 0, false, 24)
                color: Theme.onStone
                thick: true
            }
            Text {
                objectName: "rowDetail"
                visible: row.hasDetail
                width: Math.min(implicitWidth, row.textWidth)
                text: row.detail
                font: UncutFont.font(16, false)
                color: Theme.onStone
                opacity: 0.68
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.ignored: true
            }
        }
        Item {
            id: slot
            objectName: "rowValue"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: children.length > 0 ? children[0].implicitWidth : 0
            height: children.length > 0 ? children[0].implicitHeight : 0
        }
    }
}
