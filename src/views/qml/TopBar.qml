import QtQuick
import Kiv.Views

// The 72-point row across the top of the main window: the list icon (given by the window), the name,
// the drag status line and, right-aligned, the source and record buttons.
Item {
    id: root

    default property alias listIconSlot: slot.data
    readonly property real windowWidth: Environment.mainLayout.size.width
    readonly property var wait: AppModel.clipExport.exportWait
    readonly property bool dragWaiting: wait !== undefined && wait !== null && wait.kind === "drag" && !wait.finished
    // The record button's bounds in the window, for the glow of a take start.
    readonly property rect recordBounds: Qt.rect(buttonRow.x + record.x, buttonRow.y + record.y,
                                                 record.width, record.height)
    readonly property point sourcePlace: Qt.point(buttonRow.x + source.x, buttonRow.y + source.y)

    width: windowWidth
    height: 72
    // Nothing in the bar draws outside it. Clipped, the bar is skipped by the hover check Qt repeats at
    // every frame while anything animates, whenever the pointer is elsewhere.
    clip: true

    Item {
        id: slot
        objectName: "listIconSlot"
        x: 94
        y: 12
        width: 48
        height: 48
    }

    StyledText {
        objectName: "appTitle"
        x: 154
        y: 24
        text: "KIV Audio Recorder"
        textStyle: Theme.textStyle(20, 0, false, 24)
        color: Theme.ink
    }

    Item {
        id: status
        objectName: "statusLine"
        x: 348
        y: 24
        width: 190
        height: 24
        readonly property bool room: root.windowWidth >= 950
        opacity: room ? 1 : 0
        enabled: room

        StyledText {
            objectName: "dragWaitText"
            visible: root.dragWaiting
            width: Math.min(implicitWidth, 190)
            anchors.verticalCenter: parent.verticalCenter
            text: root.dragWaiting ? "Getting “" + root.wait.title + "” ready to drag · " + root.wait.percentText : ""
            textStyle: Theme.textStyle(14, 0, true, 17)
            color: Theme.grey
            elide: Text.ElideMiddle
        }
        StyledText {
            objectName: "dragReadyText"
            anchors.verticalCenter: parent.verticalCenter
            text: "Ready. Drag it now."
            textStyle: Theme.textStyle(14, 0, false, 17)
            color: Theme.grey
            opacity: !root.dragWaiting && AppModel.clipExport.dragReadyShown ? 1 : 0
            visible: opacity > 0
            EaseBehavior on opacity { ease: Theme.toastFadeEase }
        }
    }

    Row {
        id: buttonRow
        x: root.windowWidth - 16 - width
        y: 12
        height: 48
        spacing: 8

        SourceButton {
            id: source
            objectName: "sourceButton"
            anchors.verticalCenter: parent.verticalCenter
            // The live copy above the scrim is the one to see and click while the popup is open.
            opacity: AppModel.popups.popup === PopupKind.Source ? 0 : 1
            Accessible.ignored: AppModel.popups.popup === PopupKind.Source
        }
        BlockButton {
            id: record
            objectName: "recordButton"
            anchors.verticalCenter: parent.verticalCenter
            kind: BlockButton.Red
            title: AppModel.take.isRecording ? "Stop & keep" : "Record"
            blockWidth: 128
            blockHeight: 48
            keyFeel: true
            latched: AppModel.take.isRecording
            Accessible.name: AppModel.take.isRecording ? "Stop and keep" : "Record"
            onClicked: AppModel.take.isRecording ? AppModel.take.stopAndKeep() : AppModel.take.startRecording(false, "window")
        }
    }
}
