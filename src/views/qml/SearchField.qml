import QtQuick
import Kiv.Views

// The pill-shaped search field over the list: the query, a placeholder naming the shortcut (or, with
// the focus, what can be searched for) and "Clear" while there is text.
Item {
    id: root

    readonly property bool recording: AppModel.take.isRecording
    readonly property bool focused: AppModel.isSearchFocused
    property alias field: field

    function clear() { AppModel.query = "" }

    Pill {
        color: Theme.raised
    }

    // Typing writes the query; a query changed elsewhere (Clear, Escape, the model) shows in the field.
    Connections {
        target: AppModel
        function onQueryChanged() {
            if (field.text !== AppModel.query)
                field.text = AppModel.query
        }
    }

    InlineTextField {
        id: field
        objectName: "searchInput"
        x: 20
        width: root.width - 40 - (clear.visible ? clear.width + 8 : 0)
        height: root.height
        text: AppModel.query
        label: "Search clips"
        textStyle: Theme.textStyle(16, 0, false, 20)
        textColor: root.recording ? Theme.quiet : Theme.ink
        enabled: !root.recording
        focusRequest: AppModel.searchFocusRequest
        onTextEdited: t => AppModel.query = t
        onCancelled: root.clear()
        onEditingFocusChanged: f => AppModel.isSearchFocused = f
    }

    Item {
        objectName: "placeholder"
        x: 20
        height: root.height
        width: placeholderRow.width
        visible: AppModel.query === ""
        Accessible.ignored: true
        Row {
            id: placeholderRow
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            property color tint: root.recording ? Theme.quiet : root.focused ? Theme.grey : Theme.faint
            EaseBehavior on tint { ease: Theme.fadeEase }
            StyledText {
                objectName: "placeholderSearch"
                text: "Search"
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: placeholderRow.tint
                thick: true
            }
            StyledText {
                objectName: "placeholderHint"
                text: root.focused && !root.recording ? "title, key, BPM" : "Ctrl+F"
                textStyle: Theme.textStyle(16, 0, false, 20)
                color: placeholderRow.tint
                thick: true
            }
        }
    }

    TextButton {
        id: clear
        objectName: "clearButton"
        visible: AppModel.query !== ""
        x: root.width - 20 - width
        anchors.verticalCenter: parent.verticalCenter
        title: "Clear"
        enabled: !root.recording
        Accessible.name: "Clear search"
        onClicked: root.clear()
    }
}
