import QtQuick
import Kiv.Views

// Over the whole window while audio files are held over it: how many a drop would take. It never
// takes the pointer, so the drag and the window below behave as if it were not there.
Item {
    id: root

    readonly property var hold: AppModel.fileDropHold
    readonly property bool shown: hold !== undefined && hold !== null

    // The words stay while the overlay fades out with them.
    property string heldText
    onHoldChanged: if (hold !== undefined && hold !== null) heldText = ViewTexts.dropHoldText(hold.count)
    Component.onCompleted: if (shown) heldText = ViewTexts.dropHoldText(hold.count)

    enabled: false
    opacity: shown ? 1 : 0
    visible: opacity > 0
    EaseBehavior on opacity { ease: Theme.dropHoldEase }

    Rectangle {
        anchors.fill: parent
        color: Theme.paper
        opacity: 0.96
    }
    StyledText {
        objectName: "dropHoldText"
        anchors.centerIn: parent
        text: root.heldText
        textStyle: Theme.textStyle(32, 0, false, 36)
        color: Theme.ink
    }
}
