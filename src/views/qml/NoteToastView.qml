import QtQuick
import Kiv.Views

// The note toast after a drop that was not taken whole, with a close button.
NoteCard {
    id: root

    property var note
    signal close()
    signal hoverChanged(bool inside)

    title: ViewTexts.noteTitle(note)
    detail: ViewTexts.noteDetail(note)
    onHoveredChanged: hoverChanged(hovered)
    Accessible.role: Accessible.Notification

    CardClose {
        objectName: "noteClose"
        onClicked: root.close()
    }
}
