import QtQuick
import Kiv.Views

// One clip of the list: number, title, key and kept length, 48 high, filled when selected or hovered.
// A click selects, a double click renames in place, a right click opens the row menu at the point.
// Rows are made as the list first shows and whenever it scrolls, so a row is little more than its
// state: the texts, their columns and colours are one C++ item, and the parts seldom shown (the
// landing's red bar, the listening dot, the help tip, the rename field) are made only while shown.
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
    property ListView view

    readonly property bool selected: !AppModel.isRecording && AppModel.selectedID === clipID
    readonly property bool recordingNow: AppModel.isRecording
    readonly property bool hoverShown: hovered && !recordingNow
    readonly property bool renaming: AppModel.editingRow === clipID
    readonly property bool reduceMotion: Environment.reduceMotion
    readonly property bool listening: !analyzed && AppModel.fileBeingAnalyzed === clipID
    readonly property bool covered: Environment.covered
    readonly property bool tipShown: hovered && !recordingNow && !covered
    property bool hovered: false
    // The landing: the red bar's share of the row's width, and texts in the colours for red.
    property real red: 0
    property bool redText: false
    property bool landed: false
    property Animation landingAnimation: null
    // The parts made while shown.
    property Item listeningDot: null
    property QtObject tip: null
    property Item renameField: null
    // The texts, whose secondary colour the listening mark shares.
    readonly property alias texts: texts

    signal rightClicked(string clipID, point at)

    width: ListView.view ? ListView.view.width : 0
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: accessibleText
    Accessible.selected: selected
    Accessible.ignored: recordingNow
    Accessible.onPressAction: AppModel.selectedID = clipID

    Component.onCompleted: {
        if (listening)
            listeningDot = made(listeningDot, true, view.dotMaker)
        if (renaming)
            renameField = made(renameField, true, view.renameMaker)
        if (AppModel.landedID === clipID)
            land()
    }
    onRecordingNowChanged: hovered = false
    onListeningChanged: listeningDot = made(listeningDot, listening, view.dotMaker)
    onTipShownChanged: tip = made(tip, tipShown, view.tipMaker)
    onRenamingChanged: renameField = made(renameField, renaming, view.renameMaker)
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

    // The part made from `maker` when `wanted` and none is there, or taken away when not: returns the
    // part now shown. A part taken away leaves the row at once, as a Loader's item does.
    function made(part, wanted, maker) {
        if (wanted)
            return part ? part : maker.createObject(row, {row: row})
        if (part) {
            part.visible = false
            part.parent = null
            part.destroy()
        }
        return null
    }

    function land() {
        if (reduceMotion || landed)
            return
        landed = true
        red = 1
        redText = true
        landingAnimation = view.landingMaker.createObject(background, {row: row}).animation
        landingAnimation.start()
    }

    ClipListRowExtent {
        width: row.width
        height: 48
    }
    Rectangle {
        id: background
        width: row.width
        height: 48
        radius: 24
        color: row.selected ? Theme.raised : row.hoverShown ? Theme.field : "transparent"
        Behavior on color {
            enabled: !row.reduceMotion
            PropertyAnimation {
                duration: Theme.hoverEase.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.hoverEase.curve
            }
        }
    }

    // The texts, drawn at once as one picture over the row's straight middle, where the fill is one
    // colour: drawn over that colour (the fill over the list's card), the glyphs blend as they would
    // straight onto the row. While the red bar lands the picture is clear.
    ClipRowTexts {
        id: texts
        x: 16
        y: 4
        width: row.width - 32
        height: 40
        fillColor: row.red > 0 ? "transparent" : Qt.tint(Theme.card, background.color)
        index: row.index
        title: row.renaming ? "" : row.title
        keyText: row.keyText
        analyzed: row.analyzed
        lengthText: row.lengthText
        selected: row.selected
        hoverShown: row.hoverShown
        recordingNow: row.recordingNow
        redText: row.redText
        nudged: row.hoverShown && !row.selected && !row.reduceMotion
        animated: !row.reduceMotion
    }


    MouseArea {
        objectName: "rowMouseArea"
        width: row.width
        height: 48
        enabled: !row.recordingNow
        hoverEnabled: !row.covered
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onContainsMouseChanged: row.hovered = containsMouse
        onPressed: mouse => {
            if (mouse.button !== Qt.RightButton || row.covered)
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

}
