import QtQuick
import Kiv.Views

// "On" in ink, or "Off" in the surrounding colour (`offColor`).
StyledText {
    property bool on: false
    property color offColor: Theme.grey

    text: on ? qsTr("On") : qsTr("Off")
    color: on ? Theme.ink : offColor
}
