import QtQuick
import Kiv.Views

// The window's own close, minimise and zoom buttons, at the top row's inset and spacing and centred in
// it. They show their marks while the pointer is over any of them.
Item {
    id: root

    required property Window host
    // The size the window had before a zoom, to go back to.
    property size unzoomedSize: Qt.size(0, 0)

    x: 0
    y: 0
    width: MainWindowGeometry.lightX(2) + 12
    height: 72

    // The lights show their colours while the pointer is over any of them.
    Item {
        x: MainWindowGeometry.lightX(0) - 4
        y: MainWindowGeometry.lightY() - 4
        width: MainWindowGeometry.lightX(2) + 12 + 4 - x
        height: 20
        HoverHandler { id: groupHover }
    }

    function zoom() {
        const max = Qt.size(host.maximumWidth, host.maximumHeight)
        if (host.width !== max.width || host.height !== max.height) {
            unzoomedSize = Qt.size(host.width, host.height)
            host.width = max.width
            host.height = max.height
        } else if (unzoomedSize.width > 0) {
            host.width = unzoomedSize.width
            host.height = unzoomedSize.height
        }
    }

    Repeater {
        model: [
            { name: "close", label: "Close", tint: Theme.red },
            { name: "minimize", label: "Minimize", tint: Theme.grey },
            { name: "zoom", label: "Zoom", tint: Theme.grey }
        ]
        delegate: Rectangle {
            id: light
            required property var modelData
            required property int index
            objectName: "windowButton_" + modelData.name
            x: MainWindowGeometry.lightX(index)
            y: MainWindowGeometry.lightY()
            width: 12
            height: 12
            radius: 6
            color: groupHover.hovered ? modelData.tint : Theme.faint
            Accessible.role: Accessible.Button
            Accessible.name: modelData.label
            Accessible.onPressAction: area.clicked(null)

            MouseArea {
                id: area
                // A little more than the light, so it is easy to hit.
                anchors.fill: parent
                anchors.margins: -3
                onClicked: {
                    switch (light.modelData.name) {
                    case "close": root.host.close(); break
                    case "minimize": root.host.showMinimized(); break
                    default: root.zoom()
                    }
                }
            }
        }
    }
}
