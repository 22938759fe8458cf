import QtQuick
import Kiv.Views

// An export's progress as a button's hint ("42%"), in digits of one width so it does not jitter.
StyledText {
    objectName: "percentText"
    textStyle: Theme.textStyle(16, 0, true, 20)
}
