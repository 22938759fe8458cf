import QtQuick
import Kiv.Views

// The row under the waveform: Play and Auto-trim at the left; Delete, Share and Export at the right,
// where an export under way shows its word and percentage inside its button. The button of an open
// Share or Export popup keeps its place but is not drawn (the card stands over it). `pane` gives the
// words; `wide` says whether the keyboard hints fit.
Item {
    id: root

    property PlayerPaneModel pane
    property bool wide: true
    property real spacing: 8
    readonly property bool shareOpen: AppModel.popups.popup === PopupKind.Share
    readonly property bool exportOpen: AppModel.popups.popup === PopupKind.Export

    // Where the Share and Export buttons stand in the window: their popups hang above them. The extra
    // arguments are what moves the buttons, so the places follow them.
    readonly property rect shareAnchor: placeInWindow(shareButton, x, y, width, rightGroup.x, rightGroup.y, shareButton.x, shareButton.y, shareButton.width, shareButton.height)
    readonly property rect exportAnchor: placeInWindow(exportButton, x, y, width, rightGroup.x, rightGroup.y, exportButton.x, exportButton.y, exportButton.width, exportButton.height)

    objectName: "transport"
    height: 48

    function placeInWindow(item) {
        const corner = item.mapToItem(null, 0, 0)
        return Qt.rect(corner.x, corner.y, item.width, item.height)
    }

    Row {
        id: leftGroup
        objectName: "transportLeft"
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing

        PillButton {
            objectName: "playButton"
            kind: PillButton.Play
            title: AppModel.playback.isPlaying ? "Pause" : "Play"
            hint: root.wide ? "Space" : ""
            onClicked: AppModel.playback.togglePlay()
        }
        PillButton {
            id: autoTrim
            objectName: "autoTrimButton"
            kind: PillButton.Label
            title: "Auto-trim"
            hint: AppModel.autoTrim ? "On" : "Off"
            Accessible.description: AppModel.autoTrim ? "On" : "Off"
            onClicked: AppModel.edits.toggleAutoTrim(!AppModel.autoTrim)
            Tip {
                parent: autoTrim
                anchors.fill: parent
                text: "Trim silence at both ends"
            }
        }
    }

    Row {
        id: rightGroup
        objectName: "transportRight"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: root.spacing

        PillButton {
            id: deleteButton
            objectName: "deleteButton"
            kind: PillButton.Label
            title: "Delete"
            Accessible.name: "Move to Trash"
            onClicked: AppModel.edits.deleteSelected()
            Tip {
                parent: deleteButton
                anchors.fill: parent
                text: root.pane ? root.pane.deleteTip : ""
            }
        }
        PillButton {
            id: shareButton
            objectName: "shareButton"
            kind: PillButton.Label
            title: root.pane ? root.pane.shareTitle : "Share"
            expanded: root.shareOpen
            opacity: root.shareOpen ? 0 : 1
            Accessible.ignored: root.shareOpen
            Accessible.name: "Share"
            Accessible.description: root.pane ? root.pane.shareValue : ""
            onClicked: AppModel.popups.togglePopup(PopupKind.Share)
            PercentText {
                visible: text !== ""
                text: root.pane ? root.pane.sharePercent : ""
                color: shareButton.hintColor
            }
        }
        PillButton {
            id: exportButton
            objectName: "exportButton"
            kind: PillButton.Label
            title: root.pane ? root.pane.exportTitle : "Export"
            hint: root.pane && root.pane.exportPercent === "" && root.wide ? root.pane.exportShortcut : ""
            expanded: root.exportOpen
            opacity: root.exportOpen ? 0 : 1
            Accessible.ignored: root.exportOpen
            Accessible.name: "Export"
            Accessible.description: root.pane ? root.pane.exportValue : ""
            onClicked: AppModel.popups.togglePopup(PopupKind.Export)
            PercentText {
                visible: text !== ""
                text: root.pane ? root.pane.exportPercent : ""
                color: exportButton.hintColor
            }
            Tip {
                parent: exportButton
                anchors.fill: parent
                text: root.pane ? root.pane.exportTip : ""
            }
        }
    }
}
