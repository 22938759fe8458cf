import QtQuick
import Kiv.Views

// The list column of an empty library: the headline, three numbered steps and the demo-song button.
Item {
    id: root

    readonly property var steps: ["Play anything on your Mac", "Press Record", "Drag the clip into your DAW"]

    Accessible.role: Accessible.Grouping
    Accessible.name: "How it works"

    Column {
        id: column
        width: root.width

        Item {
            width: column.width
            height: 24 + 76 + 24
            Accessible.role: Accessible.Heading
            Accessible.name: "Catch your first sound."
            Column {
                x: 36
                y: 24
                StyledText {
                    objectName: "headline1"
                    text: "Catch your"
                    textStyle: Theme.textStyle(40, -0.015, false, 38)
                }
                StyledText {
                    objectName: "headline2"
                    text: "first sound."
                    textStyle: Theme.textStyle(40, -0.015, false, 38)
                }
            }
        }

        Repeater {
            model: root.steps
            Item {
                id: step
                required property int index
                required property string modelData
                objectName: "step" + index
                width: column.width
                height: 48
                Accessible.role: Accessible.StaticText
                Accessible.name: ViewTexts.rowNumber(index + 1) + " " + modelData

                StyledText {
                    x: 16 + 20
                    anchors.verticalCenter: parent.verticalCenter
                    text: ViewTexts.rowNumber(step.index + 1)
                    textStyle: Theme.textStyle(16, 0, false, 20)
                    color: Theme.faint
                }
                StyledText {
                    x: 16 + 20 + 36
                    width: step.width - x - 36
                    anchors.verticalCenter: parent.verticalCenter
                    text: step.modelData
                    textStyle: Theme.textStyle(20, 0, false, 24)
                    elide: Text.ElideRight
                }
                Rectangle {
                    objectName: "separator"
                    visible: step.index < 2
                    x: 16 + 8
                    y: step.height - 1
                    width: step.width - 32 - 16
                    height: 1
                    color: Theme.lineSoft
                }
            }
        }
    }

    PillButton {
        id: song
        objectName: "songButton"
        x: 16
        y: root.height - 16 - height
        pillWidth: root.width - 32
        kind: PillButton.Label
        title: "Try it with a song"
        Accessible.name: "Try it with a song: Salt and Glass by Ivo Marlen"
        onClicked: AppModel.take.tryWithSong()

        HintText {
            objectName: "songHint"
            text: "Ivo Marlen – Salt and Glass"
            color: song.hintColor
        }
        Tip {
            parent: song
            anchors.fill: parent
            text: "Plays 16 seconds of Salt and Glass by Ivo Marlen and records them, so you can see what KIV finds"
        }
    }
}
