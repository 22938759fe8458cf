import QtQuick

// A popup's header row: 40 points high, its content 16 points in from each side.
Item {
    default property alias content: inner.data
    readonly property real contentWidth: inner.width

    width: parent ? parent.width : 0
    height: 40

    Item {
        id: inner
        x: 16
        width: parent.width - 32
        height: parent.height
    }
}
