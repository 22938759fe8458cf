import QtQuick
import Kiv.Views

// The large heading of sheets, at its natural size, in the surrounding colour (`color`).
StyledText {
    textStyle: Theme.textStyle(40, -0.015, false, 38)
    Accessible.ignored: false
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
