import QtQuick
import Kiv.Views

// The content area's ground: light cards joined by notched necks. Empty: one top card and one tall
// card. Otherwise a middle card, a lower neck carrying the tape, and the bottom card on the bottom strip.
Item {
    id: root

    property bool empty: true
    property bool tapeRuns: false
    property bool zoomed: false
    readonly property var layout: Environment.mainLayout
    readonly property real x0: layout.contentLeft
    readonly property real w: layout.size.width - layout.listAllowance - 32
    readonly property real h: layout.size.height
    readonly property rect strip: layout.bottomStrip

    Accessible.ignored: true

    Rectangle {
        objectName: "topCard"
        x: root.x0; y: 88; width: root.w; height: 124
        radius: 24; color: Theme.card
    }
    TicketNeck {
        objectName: "upperNeck"
        x: root.x0; y: 211; width: root.w; height: 26
    }
    Rectangle {
        objectName: "middleCard"
        x: root.x0; y: 236; width: root.w
        height: root.empty ? root.h - 252 : root.h - 376
        radius: 24; color: Theme.card
    }
    TicketNeck {
        objectName: "lowerNeck"
        visible: !root.empty
        x: root.x0; y: root.strip.y - 25; width: root.w; height: 26

        TapeDots {
            objectName: "tape"
            visible: !root.zoomed
            width: parent.width
            height: parent.height
            runs: root.tapeRuns
        }
    }
    Rectangle {
        objectName: "bottomCard"
        visible: !root.empty
        x: root.strip.x; y: root.strip.y; width: root.strip.width; height: root.strip.height
        radius: 24; color: Theme.card
    }
}
