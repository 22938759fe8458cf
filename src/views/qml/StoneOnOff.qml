import QtQuick
import Kiv.Views

// The word of a switch row on the stone card: "On" in the card's ink, "Off" a little dimmer.
StyledText {
    property bool on: false

    text: SettingsTexts.onOff(on)
    color: Theme.onStone
    opacity: on ? 1 : 0.68
}
