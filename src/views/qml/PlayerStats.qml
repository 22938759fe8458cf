import QtQuick
import Kiv.Views

// The key and tempo readings at the right of the pane, 24 points apart, each with its alternative to
// click; two pulsing placeholders while an imported file is still being analysed. `parts` are the
// pane model's readings ({kind, value, secondary, secondaryHelp, spoken}).
Item {
    id: root

    property var parts: []

    height: 24

    Row {
        objectName: "statsRow"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 24

        Repeater {
            model: root.parts
            delegate: Loader {
                id: part
                required property var modelData
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                sourceComponent: part.modelData.kind === "listening" ? listening : reading
                Component {
                    id: listening
                    ListeningStat {}
                }
                Component {
                    id: reading
                    StatValue {
                        objectName: part.modelData.kind === "key" ? "keyReading" : "tempoReading"
                        value: part.modelData.value
                        secondary: part.modelData.secondary
                        secondaryHelp: part.modelData.secondaryHelp
                        secondaryActive: part.modelData.secondary !== ""
                        spoken: part.modelData.spoken
                        onSecondaryClicked: part.modelData.kind === "key" ? AppModel.edits.swapKey() : AppModel.edits.swapTempo()
                    }
                }
            }
        }
    }
}
