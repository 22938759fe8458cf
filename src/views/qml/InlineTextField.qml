import QtQuick
import Kiv.Views

// A single-line text field without border, background or focus ring, in the application font with the
// style's letter spacing. Return, Escape and losing focus are three separate signals; a change of
// `focusRequest` focuses it once with all its text selected, and `focusOnAppear` does so when it first
// shows. Write `text` back from `textEdited`.
Item {
    id: root

    property string text
    property string label
    property textStyle textStyle: Theme.textStyle(16, 0, false, 20)
    property color textColor: Theme.ink
    property color selectionFill: Theme.ink
    property color selectionText: Theme.paper
    property int focusRequest: 0
    property bool focusOnAppear: false
    readonly property bool editing: input.activeFocus
    property alias input: input

    signal textEdited(string text)
    signal submitted()
    signal cancelled()
    signal blurred()
    signal editingFocusChanged(bool focused)

    property bool endedByKey: false
    property int lastFocusRequest: 0
    property bool completed: false

    implicitWidth: input.implicitWidth
    implicitHeight: input.implicitHeight

    function focusField() {
        if (!root.Window.window || !root.enabled)
            return
        input.forceActiveFocus()
        input.selectAll()
    }

    onTextChanged: {
        // While typing the binding only echoes what was typed: leave the field (and its caret) alone.
        if (input.text !== text)
            input.text = text
    }
    onFocusRequestChanged: {
        // The value the field is made with asks for nothing.
        if (!completed || focusRequest === lastFocusRequest)
            return
        lastFocusRequest = focusRequest
        Qt.callLater(focusField)
    }
    Component.onCompleted: {
        completed = true
        lastFocusRequest = focusRequest
        input.text = text
        if (focusOnAppear)
            Qt.callLater(focusField)
    }

    TextInput {
        id: input
        anchors.fill: parent
        verticalAlignment: TextInput.AlignVCenter
        font: UncutFont.styleFont(root.textStyle)
        color: root.textColor
        selectionColor: root.selectionFill
        selectedTextColor: root.selectionText
        selectByMouse: true
        clip: true
        enabled: root.enabled
        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        Accessible.role: Accessible.EditableText
        Accessible.name: root.label

        onTextEdited: {
            root.text = text
            root.textEdited(text)
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                root.endedByKey = false
                root.editingFocusChanged(true)
                return
            }
            root.editingFocusChanged(false)
            if (!root.endedByKey)
                root.blurred()
            root.endedByKey = false
        }
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                root.endedByKey = true
                root.submitted()
                event.accepted = true
            } else if (event.key === Qt.Key_Escape) {
                root.endedByKey = true
                root.cancelled()
                event.accepted = true
            }
        }
    }
}
