import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// A help tooltip over the item it fills; none while a popup or sheet covers the view.
Item {
    id: root

    property string text
    readonly property string shownText: Environment.covered ? "" : text

    HoverHandler { id: hover }

    Controls.ToolTip {
        visible: hover.hovered && root.shownText !== ""
        text: root.shownText
        delay: 800
    }
}
