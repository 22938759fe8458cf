import QtQuick
import Kiv.Views

// The undo toast: what was done, and an "Undo" pill that names its shortcut where there is room.
NoteCard {
    id: root

    property var toast
    signal undo()
    signal hoverChanged(bool inside)

    title: toast ? toast.title : ""
    detail: toast ? toast.detail : ""
    onHoveredChanged: hoverChanged(hovered)

    CardPill {
        objectName: "undoPill"
        title: "Undo"
        hint: MainWindowGeometry.contentShowsHints(Environment.mainLayout) ? "Ctrl+Z" : ""
        Accessible.name: "Undo"
        onClicked: root.undo()
    }
}
