import QtQuick
import Kiv.Views

// The software-update window: 560 wide, as tall as its content from 200 to 884, with its own close
// button in the top row that moves it. Escape and the close button ask the host to close it.
Window {
    id: window

    property UpdateWindowState updateState
    readonly property real contentHeight: view.implicitHeight
    signal closeRequested()

    title: "Software Update"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 560
    height: 784
    minimumWidth: 560
    maximumWidth: 560
    minimumHeight: 200
    maximumHeight: 884
    color: Theme.paper

    UpdateWindowView {
        id: view
        objectName: "updateWindowView"
        updateState: window.updateState
        scrolls: true
    }

    Item {
        objectName: "topRow"
        width: window.width
        height: 72

        WindowMoveArea { anchors.fill: parent }

        CloseX {
            objectName: "windowCloseButton"
            x: 22
            y: 22
            onClicked: window.closeRequested()
        }
    }

    Shortcut {
        sequence: "Escape"
        onActivated: window.closeRequested()
    }
}
