import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// The channel pair of a multi-channel input. When it can step, a click picks the next pair with sound.
Item {
    id: root

    property string text
    property bool steps: false
    property color color: Theme.grey

    signal activated()

    implicitWidth: row.implicitWidth
    implicitHeight: 17
    Accessible.role: steps ? Accessible.Button : Accessible.StaticText
    Accessible.name: text
    Accessible.description: steps ? "Picks the next inputs with sound" : ""
    Accessible.onPressAction: if (steps) root.activated()

    Row {
        id: row
        spacing: 4
        StyledText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            textStyle: Theme.textStyle(14, 0, false, 17)
            color: root.color
        }
        Chevron {
            visible: root.steps
            anchors.verticalCenter: parent.verticalCenter
            color: root.color
        }
    }
    MouseArea {
        id: area
        anchors.fill: parent
        enabled: root.steps
        hoverEnabled: true
        onClicked: root.activated()
    }
    Loader {
        active: root.steps && area.containsMouse
        sourceComponent: TipBox {
            visible: true
            text: "Use the next inputs that have sound"
        }
    }
}
