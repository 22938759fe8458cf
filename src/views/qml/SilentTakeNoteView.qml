import QtQuick
import Kiv.Views

// In place of the time labels for a clip that holds only silence: why it is silent, what to do, and
// for a take made without capture access the way to the settings. Read as one updating group.
Item {
    id: root

    property string title
    property string advice
    property bool opensSettings: false
    property string settingsHelp
    signal openSettings()

    objectName: "silentNote"
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    Column {
        anchors.centerIn: parent
        width: parent.width

        StyledText {
            objectName: "silentTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, root.width)
            text: root.title
            textStyle: Theme.textStyle(20, 0, false, 24)
            color: Theme.ink
            Accessible.ignored: false
            Accessible.role: Accessible.StaticText
            Accessible.name: root.title
        }
        Item {
            visible: root.advice !== ""
            width: 1
            height: 8
        }
        Text {
            objectName: "silentAdvice"
            visible: root.advice !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(400, root.width)
            text: root.advice
            font: UncutFont.styleFont(Theme.textStyle(16, 0, false, 20))
            color: Theme.grey
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            visible: root.opensSettings
            width: 1
            height: 16
        }
        PillButton {
            id: settingsButton
            objectName: "openSettingsButton"
            visible: root.opensSettings
            anchors.horizontalCenter: parent.horizontalCenter
            kind: PillButton.Label
            title: "Open System Settings"
            onClicked: root.openSettings()
            Tip {
                parent: settingsButton
                anchors.fill: parent
                text: root.settingsHelp
            }
        }
    }
}
