import QtQuick

// The first-run window's frame: a fixed 496 × 644 window that its view fills.
Window {
    id: window

    title: "KIV Audio Recorder"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 496
    height: 644
    minimumWidth: 496
    minimumHeight: 644
    maximumWidth: 496
    maximumHeight: 644
    color: "#141414"

    Item {
        objectName: "topRow"
        width: window.width
        height: 72

        DragHandler {
            target: null
            onActiveChanged: if (active) window.startSystemMove()
        }
    }
}
