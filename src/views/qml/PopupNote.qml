import QtQuick
import Kiv.Views

// A small trailing text of a popup row, never cut or wrapped.
StyledText {
    textStyle: Theme.textStyle(14, 0, false, 17)
}
