import QtQuick

// The main window's frame: its size limits, the top row that moves it and the application-menu
// button. The views fill it.
Window {
    id: window

    // Kept transparent while the first run is under way.
    property bool hidden: false
    // The application's shell (menus and commands); none when the window is loaded on its own.
    property QtObject shell: null

    title: "KIV Audio Recorder"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1200
    height: 760
    minimumWidth: 720
    minimumHeight: 640
    maximumWidth: 1200
    maximumHeight: 760
    opacity: hidden ? 0 : 1
    color: "#141414"

    Item {
        id: topRow
        objectName: "topRow"
        width: window.width
        height: 72

        DragHandler {
            target: null
            onActiveChanged: if (active) window.startSystemMove()
        }

        Item {
            id: menuButton
            objectName: "applicationMenuButton"
            x: window.width - 52
            y: 22
            width: 28
            height: 28
            visible: window.shell !== null
            Accessible.role: Accessible.ButtonMenu
            Accessible.name: "Menu"

            Column {
                anchors.centerIn: parent
                spacing: 3
                Repeater {
                    model: 3
                    Rectangle { width: 14; height: 2; radius: 1; color: menuArea.containsMouse ? "#f2f2f2" : "#a0a0a0" }
                }
            }
            MouseArea {
                id: menuArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: window.shell.openApplicationMenu(window, menuButton.x, menuButton.y + menuButton.height)
            }
        }
    }
}
