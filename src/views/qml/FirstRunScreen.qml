import QtQuick
import Kiv.Views

// One step's words: the headline, one line under the other, and 24 points below it the items, each
// on one line in a 432 × 56 box, a hairline above every item but the first.
Column {
    id: root

    property var lines: []
    property string spokenHeadline
    property var items: []

    Column {
        objectName: "headline"
        Accessible.role: Accessible.Heading
        Accessible.name: root.spokenHeadline
        Repeater {
            model: root.lines
            StyledText {
                required property string modelData
                text: modelData
                textStyle: Theme.textStyle(40, -0.015, false, 38)
            }
        }
    }
    Item { width: 1; height: 24 }
    Repeater {
        model: root.items
        Item {
            id: item
            required property string modelData
            required property int index
            objectName: "item" + index
            width: 432
            height: 56
            Accessible.role: Accessible.StaticText
            Accessible.name: modelData

            Rectangle {
                visible: item.index > 0
                width: parent.width
                height: 1
                color: Theme.lineSoft
            }
            StyledText {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                text: item.modelData
                textStyle: Theme.textStyle(20, 0, false, 24)
                elide: Text.ElideRight
            }
        }
    }
}
