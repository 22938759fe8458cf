import QtQuick
import Kiv.Views

// The hairline between two rows of the settings sheet.
Rectangle {
    width: parent ? parent.width : 0
    height: 1
    color: Theme.onStone
    opacity: 0.16
    Accessible.ignored: true
}
