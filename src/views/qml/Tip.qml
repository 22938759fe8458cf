import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// A help tooltip over the item it fills; none while a popup or sheet covers the view. The tooltip
// itself is made only while the pointer is over the item.
Item {
    id: root

    property string text
    // For a control on the covering card itself, whose help stays.
    property bool overCover: false
    readonly property string shownText: Environment.covered && !overCover ? "" : text

    HoverHandler { id: hover }

    Loader {
        active: hover.hovered && root.shownText !== ""
        sourceComponent: TipBox {
            visible: true
            text: root.shownText
        }
    }
}
