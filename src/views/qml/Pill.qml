import QtQuick

// A capsule: corners of half its height, inset from the item's bounds by `inset` on every side.
Rectangle {
    property real inset: 0

    x: inset
    y: inset
    width: parent ? parent.width - 2 * inset : 0
    height: parent ? parent.height - 2 * inset : 0
    radius: height / 2
}
