import QtQuick
import Kiv.Views

// A hairline between a popup's groups, reaching `bleed` beyond the card's padding on each side, with
// 8 points above and below.
Item {
    property real bleed: PopupMetrics.cardPadding

    width: parent ? parent.width : 0
    height: PopupMetrics.separatorHeight
    Accessible.ignored: true

    Rectangle {
        objectName: "popupSeparatorLine"
        x: -parent.bleed
        y: 8
        width: parent.width + 2 * parent.bleed
        height: 1
        color: Theme.lineSoft
    }
}
