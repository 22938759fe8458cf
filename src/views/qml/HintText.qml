import QtQuick
import Kiv.Views

// A hint in the surrounding colour (`color`), thickened.
StyledText {
    textStyle: Theme.textStyle(16, 0, false, 20)
    thick: true
    color: Theme.grey
}
