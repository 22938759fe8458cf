import QtQuick
import Kiv.Views

// One clip of the list: number, title, key and kept length, 48 high, filled when selected or hovered.
// A click selects, a double click renames in place, a right click (or Meta+click) opens the row menu at
// the point, and a press moved more than 3 points drags the clip's file out.
// Rows are made as the list first shows and whenever it scrolls, so a row is little more than its
// index: its texts item reads the clip's texts and the row's state and draws the texts, and the parts
// seldom shown (the landing's red bar, the listening mark, the help tip, the rename field) are made
// only while shown.
Item {
    id: row

    required property int index
    property ClipListModel rows
    property ListView view

    readonly property alias texts: texts
    readonly property alias clipID: texts.clipID
    readonly property alias accessibleText: texts.accessibleText
    readonly property alias selected: texts.selected
    property alias hovered: texts.hovered
    readonly property bool covered: Environment.covered
    readonly property bool tipShown: texts.hoverShown && !covered
    // The landing: the red bar's share of the row's width, and texts in the colours for red.
    property real red: 0
    property alias redText: texts.redText
    property bool landed: false
    property Animation landingAnimation: null
    property Animation dropInAnimation: null
    // The parts made while shown.
    property Item listeningDot: null
    property QtObject tip: null
    property Item renameField: null

    signal rightClicked(string clipID, point at)

    width: ListView.view ? ListView.view.width : 0
    height: 48
    Accessible.role: Accessible.Button
    Accessible.name: texts.accessibleText
    Accessible.selected: texts.selected
    Accessible.ignored: texts.recordingNow
    Accessible.onPressAction: AppModel.selectedID = texts.clipID

    Component.onCompleted: {
        if (texts.listening || texts.renaming)
            showParts()
        if (AppModel.take.landedID === texts.clipID)
            land()
        if (AppModel.take.justAddedID === texts.clipID)
            dropIn()
    }
    onTipShownChanged: tip = made(tip, tipShown, view.tipMaker)
    // A row made again for another clip starts from the beginning.
    ListView.onReused: {
        texts.readTexts()
        hovered = false
        if (landingAnimation)
            landingAnimation.stop()
        red = 0
        redText = false
        landed = false
        if (dropInAnimation)
            dropInAnimation.stop()
        if (AppModel.take.landedID === texts.clipID)
            land()
        if (AppModel.take.justAddedID === texts.clipID)
            dropIn()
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

    // The listening mark and the rename field, while the row's clip is analysed or renamed.
    function showParts() {
        if (!view)
            return
        listeningDot = made(listeningDot, texts.listening, view.dotMaker)
        renameField = made(renameField, texts.renaming, view.renameMaker)
    }

    function land() {
        if (Environment.reduceMotion || landed)
            return
        landed = true
        red = 1
        redText = true
        landingAnimation = view.landingMaker.createObject(background, {row: row}).animation
        landingAnimation.start()
    }

    function dropIn() {
        if (Environment.reduceMotion || dropInAnimation || !view)
            return
        dropInAnimation = view.dropInMaker.createObject(row, {row: row})
        dropInAnimation.start()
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
        color: texts.fill
    }

    // The texts, drawn at once as one picture over the row's straight middle, where the ground is one
    // colour. It also works out the row's ground, which the background takes.
    ClipRowTexts {
        id: texts
        x: 16
        y: 4
        width: row.width - 32
        height: 40
        clear: row.red > 0
        rows: row.rows
        index: row.index
        animated: !row.Environment.reduceMotion
        onListeningChanged: row.showParts()
        onRenamingChanged: row.showParts()
    }

    RowDragSource {
        id: dragSource
        model: AppModel
    }
    MouseArea {
        id: rowArea
        objectName: "rowMouseArea"
        // The press that may still become a click or a drag, and whether it has become a drag.
        property bool armed: false
        property bool dragging: false
        property point pressedAt
        width: row.width
        height: 48
        enabled: !texts.recordingNow
        hoverEnabled: !row.covered
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        // A pressed row drags its clip out; the list scrolls with the wheel, not by dragging rows.
        preventStealing: true
        cursorShape: pressed ? Qt.ClosedHandCursor : row.covered ? Qt.ArrowCursor : Qt.OpenHandCursor
        onContainsMouseChanged: texts.hovered = containsMouse
        onPressed: mouse => {
            const menuClick = mouse.button === Qt.RightButton || (mouse.modifiers & Qt.MetaModifier)
            armed = !menuClick && mouse.button === Qt.LeftButton
            dragging = false
            pressedAt = Qt.point(mouse.x, mouse.y)
            if (menuClick && !row.covered)
                row.rightClicked(texts.clipID, mapToItem(null, mouse.x, mouse.y))
        }
        onPositionChanged: mouse => {
            if (!armed || !pressed)
                return
            if (!dragging && Math.hypot(mouse.x - pressedAt.x, mouse.y - pressedAt.y) <= 3)
                return
            dragging = true
            // No file yet (a long clip still rendering): the next movement asks again.
            if (dragSource.drag(rowArea, texts.clipID))
                armed = false
        }
        onClicked: mouse => {
            if (mouse.button === Qt.LeftButton && armed && !dragging)
                AppModel.selectedID = texts.clipID
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && row.rows)
                row.rows.beginRename(texts.clipID)
        }
    }
}
