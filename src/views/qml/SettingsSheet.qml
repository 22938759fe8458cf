import QtQuick
import Kiv.Views

// The settings card: the heading, five rows that each change their setting at once, and a close
// button. Everything shown is read from the model, the global shortcut and the usage counts; the card
// holds nothing of its own. A capture of a new shortcut ends when the card goes.
Item {
    id: card

    // The global shortcut and the usage counts; either may be missing (a window loaded on its own).
    property QtObject shortcut: null
    property QtObject counts: null
    readonly property bool capturing: shortcut !== null && shortcut.isCapturing
    readonly property bool sharing: counts !== null && counts.sharing

    width: 480
    height: 26 + content.height + 10
    Accessible.role: Accessible.Dialog
    Accessible.name: SettingsTexts.heading

    Component.onDestruction: if (card.shortcut) card.shortcut.cancelCapture()

    // One shadow for the whole card, 12 points down: rings that widen and fade stand in for a blur.
    Item {
        objectName: "settingsShadow"
        Repeater {
            model: 5
            Rectangle {
                required property int index
                readonly property real grow: index * 5
                x: -grow
                y: 12 - grow
                width: card.width + 2 * grow
                height: card.height + 2 * grow
                radius: 24 + grow
                color: "black"
                opacity: 0.22 / 5
            }
        }
    }
    Rectangle {
        objectName: "settingsCard"
        anchors.fill: parent
        radius: 24
        color: Theme.stone
    }
    // A click on the card outside the rows does nothing, and does not reach the scrim.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    Column {
        id: content
        x: 16
        y: 26
        width: card.width - 32

        StoneTitle {
            objectName: "settingsTitle"
            text: SettingsTexts.heading
            color: Theme.onStone
        }
        Item { width: 1; height: 16 }

        Column {
            objectName: "settingsRows"
            width: parent.width

            SettingsRow {
                objectName: "shortcutRow"
                width: parent.width
                title: SettingsTexts.shortcutTitle
                detail: card.shortcut ? SettingsTexts.shortcutDetail(card.shortcut.note, card.shortcut.isAvailable, card.capturing) : ""
                value: card.capturing ? SettingsTexts.pressKeys : (card.shortcut ? card.shortcut.text : "")
                onClicked: if (card.shortcut) card.shortcut.toggleCapture()

                Loader {
                    sourceComponent: card.capturing ? pressKeys : shortcutText
                }
            }
            SettingsSeparator {}
            SettingsRow {
                objectName: "menuBarRow"
                width: parent.width
                title: SettingsTexts.menuBarTitle
                value: SettingsTexts.onOff(AppModel.showsInMenuBar)
                onClicked: AppModel.showsInMenuBar = !AppModel.showsInMenuBar

                StoneOnOff { on: AppModel.showsInMenuBar }
            }
            SettingsSeparator {}
            SettingsRow {
                objectName: "normalizeRow"
                width: parent.width
                title: SettingsTexts.normalizeTitle
                detail: SettingsTexts.normalizeDetail
                value: SettingsTexts.onOff(AppModel.normalizeOn)
                onClicked: AppModel.edits.applyNormalize(!AppModel.normalizeOn)

                StoneOnOff { on: AppModel.normalizeOn }
            }
            SettingsSeparator {}
            SettingsRow {
                objectName: "qualityRow"
                width: parent.width
                title: SettingsTexts.qualityTitle
                detail: SettingsTexts.qualityDetail(AppModel.exportQuality)
                value: SettingsTexts.qualityWord(AppModel.exportQuality)
                onClicked: AppModel.exportQuality = AppModel.exportQuality === "studio" ? "standard" : "studio"

                StyledText {
                    text: SettingsTexts.qualityWord(AppModel.exportQuality)
                    color: Theme.onStone
                }
            }
            SettingsSeparator {}
            SettingsRow {
                objectName: "sharingRow"
                width: parent.width
                title: SettingsTexts.sharingTitle
                detail: SettingsTexts.sharingDetail
                value: SettingsTexts.onOff(card.sharing)
                onClicked: if (card.counts) card.counts.sharing = !card.counts.sharing

                StoneOnOff { on: card.sharing }
            }
        }
    }

    CloseX {
        objectName: "settingsClose"
        x: card.width - 16 - width
        y: 31
        ground: CloseX.Stone
        onClicked: AppModel.settingsOpen = false
    }

    Component {
        id: pressKeys
        BreathingText {
            objectName: "pressKeys"
            text: SettingsTexts.pressKeys
        }
    }
    Component {
        id: shortcutText
        StyledText {
            objectName: "shortcutText"
            text: card.shortcut ? card.shortcut.text : ""
            color: Theme.onStone
        }
    }
}
