import QtQuick
import Kiv.Views

// Two tape reels, 88 × 40, turned together by `angle` (degrees): a grey ring and a line through its
// centre each.
Item {
    id: root

    property real angle: 0

    width: 88
    height: 40
    Accessible.ignored: true

    Repeater {
        model: [20, 68]
        Item {
            required property real modelData
            x: modelData - 20
            width: 40
            height: 40
            // A border lies inside the bounds, so a 1-point border on the 40-point square is the
            // 39-point circle stroked 1 point wide.
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: "transparent"
                border.width: 1
                border.color: Theme.grey
                antialiasing: true
            }
            Rectangle {
                x: 19.5
                y: 0.5
                width: 1
                height: 39
                color: Theme.grey
                antialiasing: true
                rotation: root.angle
            }
        }
    }
}
