import QtQuick
import Kiv.Views

// What a take records: the computer's sound (all of it or one application's, each playing one with a
// bouncing meter) and the inputs (the active one with its channel pair and level). Every row has a
// keyboard index: 0 the sound switch, 1 all of it, then the applications, then the inputs' switch,
// then the inputs.
PopupCard {
    id: card

    readonly property var highlight: AppModel.popups.popupHighlight

    padding: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: "Source"

    SourcePopupRows { id: sources; model: AppModel }
    PopupRows { id: actions; model: AppModel }
    // Each time it is shown it asks for the inputs to be probed, and its meters start afresh.
    onVisibleChanged: sources.shown(visible)
    Component.onCompleted: sources.shown(visible)

    Item {
        width: card.width
        height: macSection.height + 16
        Accessible.role: Accessible.Grouping
        Accessible.name: "Sound from your Mac"
        Column {
            id: macSection
            x: 8
            y: 8
            width: parent.width - 16
            ListLabel {
                objectName: "sourceRow0"
                text: "Sound from your Mac"
                on: AppModel.inputs.macSoundOn
                highlighted: card.highlight === 0
                onHoverReported: inside => actions.hover(0, inside, false)
                onClicked: actions.activate(0)
            }
            SourceRow {
                objectName: "sourceRow1"
                text: "All Mac audio"
                chosen: sources.allChosen
                dimmed: !AppModel.inputs.macSoundOn
                highlighted: card.highlight === 1
                onHoverReported: inside => actions.hover(1, inside, false)
                onClicked: actions.activate(1)
            }
            Repeater {
                model: sources.apps
                SourceRow {
                    id: appRow
                    required property var modelData
                    readonly property int row: modelData.row
                    objectName: "sourceRow" + row
                    text: modelData.name
                    chosen: modelData.id === sources.chosenApp
                    dimmed: !AppModel.inputs.macSoundOn
                    highlighted: card.highlight === row
                    Accessible.description: modelData.playing ? "Playing" : ""
                    onHoverReported: inside => actions.hover(row, inside, false)
                    onClicked: actions.activate(row)
                    LevelMeter {
                        objectName: "levelMeter"
                        visible: appRow.modelData.playing
                        color: appRow.trailingColor
                        rows: sources
                        key: appRow.modelData.id
                    }
                }
            }
        }
    }

    Rectangle {
        width: card.width
        height: 1
        color: Theme.lineSoft
        Accessible.ignored: true
    }

    Item {
        width: card.width
        height: inputSection.height + 16
        Accessible.role: Accessible.Grouping
        Accessible.name: "Mics and inputs"
        Column {
            id: inputSection
            x: 8
            y: 8
            width: parent.width - 16
            ListLabel {
                objectName: "sourceRow" + sources.inputSwitchRow
                text: "Mics and inputs"
                on: AppModel.inputs.micOn
                highlighted: card.highlight === sources.inputSwitchRow
                onHoverReported: inside => actions.hover(sources.inputSwitchRow, inside, false)
                onClicked: actions.activate(sources.inputSwitchRow)
            }
            Repeater {
                model: sources.inputs
                SourceRow {
                    id: inputRow
                    required property var modelData
                    readonly property int row: modelData.row
                    readonly property bool active: modelData.id === sources.activeInput
                    readonly property bool showsLevel: active && AppModel.inputs.inputSoundShown
                                                       && AppModel.inputs.inputLevel !== undefined
                                                       && AppModel.inputs.inputLevel !== null
                    objectName: "sourceRow" + row
                    text: modelData.name
                    chosen: active
                    dimmed: !AppModel.inputs.micOn
                    highlighted: card.highlight === row
                    onHoverReported: inside => actions.hover(row, inside, false)
                    onClicked: actions.activate(row)
                    StyledText {
                        objectName: "noSound"
                        visible: inputRow.active && AppModel.inputs.inputSilent
                        anchors.verticalCenter: parent.verticalCenter
                        text: "No sound"
                        textStyle: Theme.textStyle(14, 0, false, 17)
                        color: inputRow.trailingColor
                    }
                    PairTag {
                        objectName: "pairTag"
                        visible: inputRow.active && !AppModel.inputs.inputSilent && sources.pairLabel !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: sources.pairLabel
                        steps: sources.pairSteps
                        color: inputRow.trailingColor
                        onActivated: sources.cycleInputPair()
                    }
                    InputMeter {
                        objectName: "inputMeter"
                        anchors.verticalCenter: parent.verticalCenter
                        level: inputRow.showsLevel ? AppModel.inputs.inputLevel : 0
                        color: inputRow.trailingColor
                        opacity: inputRow.showsLevel ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity {
                            NumberAnimation { duration: 120; easing.type: Easing.BezierSpline; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                        }
                    }
                }
            }
        }
    }
}
