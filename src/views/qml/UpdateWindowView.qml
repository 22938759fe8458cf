import QtQuick
import Kiv.Views

// The update window's content: a header card with the application's name and version, and below it
// the cards of the update's stage. 560 wide and as tall as its content; it reads `updateState` and
// calls its actions only.
Item {
    id: view

    property UpdateWindowState updateState
    // True: the release notes scroll inside their card; false: they are clipped to the same height.
    property bool scrolls: true
    // The last measured natural height of the release notes, padding included.
    property real notesContent: 0

    width: 560
    implicitHeight: 72 + column.implicitHeight + 32

    Rectangle {
        anchors.fill: parent
        color: Theme.paper
    }

    Rectangle {
        objectName: "rule"
        y: 71
        width: view.width
        height: 1
        color: Theme.line
    }

    Column {
        id: column
        objectName: "column"
        x: 16
        y: 72 + 16
        width: view.width - 32

        Card {
            id: header
            objectName: "headerCard"
            Row {
                spacing: 16
                // The running application's icon, drawn a little larger than its place.
                Item {
                    objectName: "icon"
                    width: 72
                    height: 72
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                    Image {
                        anchors.fill: parent
                        source: "image://kiv/applicationIcon"
                        sourceSize: Qt.size(180, 180)
                        scale: 128 / 103
                        smooth: true
                        cache: false
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    StyledText {
                        objectName: "title"
                        text: view.updateState ? view.updateState.title : ""
                        textStyle: Theme.textStyle(40, -0.015, false, 38)
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    StyledText {
                        objectName: "subtitle"
                        text: view.updateState ? view.updateState.subtitle : ""
                        textStyle: Theme.textStyle(16, 0, false, 20)
                        color: Theme.grey
                    }
                }
            }
        }

        Repeater {
            model: view.updateState ? view.updateState.cards : []
            delegate: Loader {
                required property var modelData
                width: column.width
                z: modelData.kind === "joint" || modelData.kind === "tornJoint" ? 1 : 0
                sourceComponent: {
                    switch (modelData.kind) {
                    case "joint":
                    case "tornJoint": return jointCard
                    case "status": return statusCard
                    case "message": return messageCard
                    case "notes": return notesCard
                    case "button": return buttonCard
                    case "progress": return progressCard
                    }
                    return null
                }
                property string cardText: modelData.text
                property bool tear: modelData.kind === "tornJoint"
            }
        }
    }

    CloseX {
        objectName: "closeButton"
        visible: view.updateState !== null && view.updateState.hasCloseButton
        x: column.x + column.width - 16 - width
        y: column.y + 24
        onClicked: view.updateState.close()
    }

    // A card: its content padded by 16 on every side on a rounded rectangle of the card colour.
    component Card: Rectangle {
        default property alias content: inner.data
        // The card's word, message or button title, from the stage's list of cards.
        readonly property string cardText: parent && parent.cardText !== undefined ? parent.cardText : ""
        width: parent ? parent.width : 0
        height: inner.childrenRect.height + 32
        radius: 24
        color: Theme.card
        Item {
            id: inner
            x: 16
            y: 16
            width: parent.width - 32
            height: childrenRect.height
        }
    }

    // The wide pill button of the window.
    component UpdateButton: StateButton {
        id: button
        implicitHeight: 48
        opacity: statePressed ? 0.7 : 1
        background: Pill {
            color: button.lit ? Theme.inkHover : Theme.ink
            EaseBehavior on color { ease: Theme.controlEase }
        }
        contentItem: Item {
            StyledText {
                anchors.centerIn: parent
                text: button.text
                textStyle: Theme.textStyle(20, 0, false, 24)
                color: Theme.paper
                thick: true
            }
        }
    }

    Component {
        id: jointCard
        Item {
            id: joint
            readonly property bool tear: parent ? parent.tear === true : false
            objectName: tear ? "tornJoint" : "joint"
            height: 24
            TicketNeck {
                y: -1
                width: joint.width
                height: 26
                tear: joint.tear
            }
        }
    }

    Component {
        id: statusCard
        Card {
            id: statusCardItem
            objectName: "statusCard"
            Row {
                x: 8
                height: 48
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: statusCardItem.cardText
                StyledText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: statusCardItem.cardText
                    textStyle: Theme.textStyle(20, 0, false, 24)
                }
                BreathingDot {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 6
                    color: Theme.ink
                }
            }
        }
    }

    Component {
        id: messageCard
        Card {
            id: messageCardItem
            objectName: "messageCard"
            Text {
                x: 8
                width: parent.width - 16
                text: messageCardItem.cardText
                font: UncutFont.font(20, false)
                color: Theme.ink
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
    }

    Component {
        id: buttonCard
        Card {
            id: buttonCardItem
            objectName: "buttonCard"
            UpdateButton {
                objectName: "updateButton"
                width: parent.width
                text: buttonCardItem.cardText
                onClicked: {
                    switch (text) {
                    case "Install update": view.updateState.install(); break
                    case "Learn more": view.updateState.learnMore(); break
                    default: view.updateState.done()
                    }
                }
            }
        }
    }

    Component {
        id: progressCard
        Card {
            id: progressCardItem
            objectName: "progressCard"
            Item {
                id: block
                objectName: "progressBlock"
                width: parent.width
                height: 48
                readonly property real fraction: view.updateState ? view.updateState.fraction : -1
                Accessible.role: Accessible.ProgressBar
                Accessible.name: progressCardItem.cardText
                Accessible.description: view.updateState ? view.updateState.percentage : ""
                Accessible.onPressAction: view.updateState.cancelDownload()

                Pill { color: Theme.raised }
                Item {
                    objectName: "progressFill"
                    width: block.fraction > 0 ? block.fraction * block.width : 0
                    height: block.height
                    clip: true
                    Pill {
                        width: block.width
                        color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.14)
                    }
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    StyledText {
                        text: progressCardItem.cardText
                        textStyle: Theme.textStyle(20, 0, false, 24)
                    }
                    StyledText {
                        objectName: "percentage"
                        visible: text !== ""
                        text: view.updateState ? view.updateState.percentage : ""
                        textStyle: Theme.textStyle(20, 0, true, 24)
                    }
                }
            }
        }
    }

    Component {
        id: notesCard
        Card {
            objectName: "notesCard"
            Flickable {
                id: notesFrame
                objectName: "notesFrame"
                readonly property real visibleHeight: view.updateState ? view.updateState.notesHeight(view.notesContent, view.updateState.notesCap) : -1
                width: parent.width
                height: visibleHeight >= 0 ? visibleHeight : notesColumn.implicitHeight + 20
                contentWidth: width
                contentHeight: notesColumn.implicitHeight + 20
                interactive: view.scrolls && contentHeight > height
                clip: true
                boundsBehavior: Flickable.StopAtBounds

                Column {
                    id: notesColumn
                    objectName: "notesColumn"
                    readonly property var notes: view.updateState ? view.updateState.notes : ({})
                    x: 8
                    y: 10
                    width: notesFrame.width - 16
                    onImplicitHeightChanged: view.notesContent = implicitHeight + 20
                    Component.onCompleted: view.notesContent = implicitHeight + 20

                    NoteText { visible: notesColumn.notes.lead !== undefined; text: notesColumn.notes.lead || "" }
                    NoteText { visible: notesColumn.notes.plain !== undefined; text: notesColumn.notes.plain || "" }
                    Repeater {
                        model: notesColumn.notes.sections || []
                        delegate: Column {
                            required property var modelData
                            width: notesColumn.width
                            Item { width: 1; height: 24 }
                            StyledText {
                                text: modelData.label
                                textStyle: Theme.textStyle(16, 0, false, 20)
                                color: Theme.grey
                            }
                            Repeater {
                                model: modelData.items
                                delegate: Column {
                                    required property string modelData
                                    width: notesColumn.width
                                    Item { width: 1; height: 8 }
                                    NoteText { text: modelData }
                                }
                            }
                        }
                    }
                    Item { visible: notesColumn.notes.foot !== undefined; width: 1; height: 24 }
                    NoteText {
                        visible: notesColumn.notes.foot !== undefined
                        text: notesColumn.notes.foot || ""
                        font: UncutFont.font(16, false)
                        color: Theme.grey
                    }
                }
            }
        }
    }

    // Release-note text: wraps onto as many lines as it needs, shown as plain text only.
    component NoteText: Text {
        width: parent ? parent.width : 0
        font: UncutFont.font(20, false)
        color: Theme.ink
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
}
