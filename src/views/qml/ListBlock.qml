import QtQuick
import Kiv.Views

// The list column: a card with the search field and the clip list, or, with an empty library, the
// how-it-works content. Docked beside the content, or floating over it with a shadow and an edge.
Item {
    id: root

    property bool floating: false
    readonly property var layout: Environment.mainLayout
    readonly property rect card: MainWindowGeometry.listRect(layout)
    readonly property bool hasContent: clips.libraryCount > 0 || AppModel.take.isRecording
    property alias clipList: listView

    width: layout.size.width
    height: layout.size.height

    ClipListModel {
        id: clips
        model: AppModel
    }

    // The floating card's shadow, 16 points down: rings that widen and fade stand in for a blur.
    Item {
        objectName: "listShadow"
        visible: root.floating
        Repeater {
            model: 6
            Rectangle {
                required property int index
                readonly property real grow: index * 4
                x: root.card.x - grow
                y: root.card.y + 16 - grow
                width: root.card.width + 2 * grow
                height: root.card.height + 2 * grow
                radius: 24 + grow
                color: "black"
                opacity: 0.3 / 6
            }
        }
    }
    Rectangle {
        objectName: "listCard"
        x: root.card.x
        y: root.card.y
        width: root.card.width
        height: root.card.height
        radius: 24
        color: Theme.card
        border.width: root.floating ? 1 : 0
        border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.08)
        Accessible.ignored: true
    }

    SearchField {
        objectName: "searchField"
        visible: root.hasContent
        x: 32
        y: 104
        width: root.layout.listWidth - 32
        height: 48
    }

    // Made with the window and hidden while the library is empty, so clips arriving only fill it.
    ClipListView {
        id: listView
        objectName: "clipList"
        visible: root.hasContent
        x: 32
        y: 160
        rows: clips
    }

    Loader {
        active: !root.hasContent
        x: root.card.x
        y: root.card.y
        width: root.card.width
        height: root.card.height
        sourceComponent: EmptyListContent { objectName: "emptyListContent" }
    }
}
