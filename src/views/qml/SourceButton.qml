import QtQuick
import Kiv.Views

// The pill that opens the source popup; its hint names what will be recorded.
PillButton {
    id: control

    readonly property string label: AppModel.inputs.sourceLabel
    readonly property real cap: Environment.mainLayout.size.width >= 1000 ? 180 : 110
    // An input pair's label keeps both ends; other labels are cut at the tail.
    readonly property bool recordsPair: take.recordsInputPair

    TakeRow {
        id: take
        model: AppModel
    }

    kind: PillButton.Label
    title: "Source"
    expanded: AppModel.popups.popup === PopupKind.Source
    enabled: !AppModel.take.isRecording
    Accessible.name: "Choose what to record"
    Accessible.description: label
    onClicked: AppModel.popups.togglePopup(PopupKind.Source)

    StyledText {
        objectName: "sourceLabel"
        width: Math.min(implicitWidth + 1, control.cap)
        text: control.label
        textStyle: Theme.textStyle(16, 0, false, 20)
        color: control.hintColor
        thick: true
        elide: control.recordsPair ? Text.ElideMiddle : Text.ElideRight
    }
}
