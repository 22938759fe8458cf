import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// One clip of the list: number, title, key and kept length, 48 high, filled when selected or hovered.
// A click selects, a double click renames in place, a right click opens the row menu at the point.
Item {
    id: row

    required property int index
    required property string clipID
    required property string title
    required property string keyText
    required property bool analyzed
    required property string lengthText
    required property string accessibleText
    property ClipListModel rows
    // The list, for the fonts and line boxes its rows share.
    property ListView view

    // The row's place from 1. A row leaving the list (its index -1) keeps its last: its texts are not
    // drawn again on its way out.
    property int number: 0
    onIndexChanged: if (index >= 0) number = index + 1
    Component.onCompleted: {
        number = index + 1
        if (AppModel.landedID === clipID)
            land()
    }
    readonly property bool selected: !AppModel.isRecording && AppModel.selectedID === clipID
    readonly property bool recordingNow: AppModel.isRecording
    readonly property bool hoverShown: hovered && !recordingNow
    readonly property bool renaming: AppModel.editingRow === clipID
    readonly property bool reduceMotion: Environment.reduceMotion
    property bool hovered: false
    // The landing: the red bar's share of the row's width, and texts in the colours for red.
    property real red: 0
    property bool redText: false
    property bool landed: false
    property Animation landingAnimation: null

    readonly property color primary: recordingNow ? Theme.quiet : redText ? Theme.onRed
                                   : selected || hoverShown ? Theme.ink : Theme.grey
    readonly property color secondary: recordingNow ? Theme.quiet : redText ? Theme.onRedSoft
                                     : selected ? Theme.grey : Theme.faint
    readonly property color fill: selected ? Theme.raised : hoverShown ? Theme.field : "transparent"

    signal rightClicked(string clipID, point at)

    width: ListView.view ? ListView.view.width : 0
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: accessibleText
    Accessible.selected: selected
    Accessible.ignored: recordingNow
    Accessible.onPressAction: AppModel.selectedID = clipID

    onRecordingNowChanged: hovered = false
    // A row made again for another clip starts from the beginning.
    ListView.onReused: {
        hovered = false
        if (landingAnimation)
            landingAnimation.stop()
        red = 0
        redText = false
        landed = false
        if (AppModel.landedID === clipID)
            land()
    }

    function land() {
        if (reduceMotion || landed)
            return
        landed = true
        red = 1
        redText = true
        landingAnimation = landing.createObject(row)
        landingAnimation.start()
    }

    // Made only when a clip lands: the rows that merely scroll by carry no animations.
    Component {
        id: landing
        ParallelAnimation {
            id: animation
            onStopped: {
                if (row.landingAnimation === animation)
                    row.landingAnimation = null
                animation.destroy()
            }
            NumberAnimation {
                target: row; property: "red"; to: 0; duration: 240
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1]
            }
            SequentialAnimation {
                PauseAnimation { duration: 60 }
                PropertyAction { target: row; property: "redText"; value: false }
            }
        }
    }

    ClipListRowExtent {
        anchors.fill: parent
    }
    Rectangle {
        id: background
        anchors.fill: parent
        radius: 24
        color: row.fill
        EaseBehavior on color { ease: Theme.hoverEase }
        Rectangle {
            anchors.right: parent.right
            width: parent.width * row.red
            height: parent.height
            radius: 24
            color: Theme.red
            visible: row.red > 0
        }
    }

    // The texts are drawn at once as one picture, in the fonts and line boxes the list works out once:
    // rows are filled anew for every page scrolled. The items below only say what each text reads and
    // where it stands; assistive technology reads the row's composed label instead, so they make no
    // accessibility objects of their own.
    // The picture spans the row's straight middle, where the fill is one colour: drawn over that colour
    // (the fill over the list's card), the glyphs blend as they would straight onto the row. While the
    // red bar lands the picture is clear.
    ClipRowTexts {
        x: 16
        y: 4
        width: row.width - 32
        height: 40
        fillColor: row.red > 0 ? "transparent" : Qt.tint(row.view.ground, background.color)
        number: numberCell.text
        title: titleCell.text
        keyText: row.analyzed ? keyCell.text : ""
        lengthText: lengthCell.text
        font: row.view.rowFont
        titleFont: row.view.titleFont
        box: row.view.rowBox
        titleBox: row.view.titleBox
        primary: row.primary
        secondary: row.secondary
        numberX: numberCell.x - x
        titleX: titleCell.x - x
        titleWidth: titleCell.width
        keyX: keyCell.x - x
        lengthX: lengthCell.x - x
        lengthWidth: lengthCell.width
    }

    component TextCell: Item {
        property string text
        y: 14
        height: 20
    }

    TextCell {
        id: numberCell
        objectName: "number"
        x: 16
        text: ViewTexts.rowNumber(row.number)
    }
    TextCell {
        id: titleCell
        objectName: "title"
        text: row.renaming ? "" : row.title
        x: 48 + (row.hoverShown && !row.selected && !row.reduceMotion ? 3 : 0)
        y: 12
        width: row.width - 48 - 16 - 16 - 36 - 56
        height: 24
        Behavior on x {
            enabled: !row.reduceMotion
            NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1] }
        }
    }
    TextCell {
        id: keyCell
        objectName: "key"
        x: row.width - 16 - 56 - 36
        visible: row.analyzed
        text: row.keyText
    }
    // Made only for the clip being analysed: thousands of rows scroll by without one.
    Loader {
        x: row.width - 16 - 56 - 36
        active: !row.analyzed && AppModel.fileBeingAnalyzed === row.clipID
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: BreathingDot {
            size: 7
            color: row.secondary
            Accessible.name: "Listening"
        }
    }
    TextCell {
        id: lengthCell
        objectName: "length"
        x: row.width - 16 - 56
        width: 56
        text: row.lengthText
    }

    MouseArea {
        objectName: "rowMouseArea"
        anchors.fill: parent
        enabled: !row.recordingNow
        hoverEnabled: !Environment.covered
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onContainsMouseChanged: row.hovered = containsMouse
        onPressed: mouse => {
            if (mouse.button !== Qt.RightButton || Environment.covered)
                return
            row.rightClicked(row.clipID, mapToItem(null, mouse.x, mouse.y))
        }
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                AppModel.selectedID = row.clipID
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && row.rows)
                row.rows.beginRename(row.clipID)
        }
    }
    // The help tip, made while the pointer is over the row; none while a popup or sheet covers the view.
    Loader {
        active: row.hovered && !row.recordingNow && !Environment.covered
        sourceComponent: Controls.ToolTip {
            visible: true
            text: "Drag into any app. Double-click to rename"
            delay: 800
        }
    }

    Loader {
        active: row.renaming
        x: 48
        y: 12
        width: Environment.mainLayout.listWidth - 204
        height: 24
        sourceComponent: RenameField {
            objectName: "renameField"
            text: AppModel.draftTitle
            label: "Clip name"
            textStyle: Theme.textStyle(20, 0, false, 24)
            textColor: Theme.ink
            onTextEdited: t => AppModel.draftTitle = t
            onSubmitted: AppModel.commitRename()
            onCancelled: row.rows.cancelRename()
        }
    }
}
