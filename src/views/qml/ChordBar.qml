import QtQuick
import Kiv.Views

// The strip of chord names above the selected clip's waveform: each chord in its own cell, or a
// summary row of the names when they do not fit; a faint band over the waveform under the chord that
// plays. Hover lights a chord, a click plays it (a second click on the same chord keeps just that
// chord: the model tells the two apart), a right-click or Meta-click opens the clip menu, Tab moves
// between chords and Space plays the focused one.
//
// What the player pane sets:
//   width, height  the strip's width (5 × count − 3) and 40; the content is laid out for `count`.
//   count          the waveform's bar count.
//   waveHeight     the waveform's height: the playing band reaches that far below the bar.
//   waveHovered    the pointer is over the waveform.
//   tagShown       the waveform shows a trim handle's tag: the chords fade out and take no pointer.
//   hovered        the chord index under the pointer, or null; written by the bar as the pointer
//                  moves over its cells, readable (and writable, from the waveform's hover while the
//                  summary row shows) by the pane for its chord bands.
//   hoveredName    the name of the summary-row item under the pointer, or null; written by the bar.
// Read from the application model unless the pane sets them: `clip` (the selected recording),
// `autoTrim` and `zoomWindow` (with `count`, the visible time window), `playingChord` (the playhead's
// chord while playback is active), `menuOpen` (the clip menu is open). The bar calls the model's
// chordClicked, playback.playChord and openClipMenu, and hands it the chord that has keyboard focus.
// What the pane can read: `layout` (the ChordBarModel: hasCells, inPlace, isLoop, cells, row, and
// cellIndexAt(x) for the chord under a point of the waveform), `engaged`, `barHovered`, `focused`.
Item {
    id: bar

    property var model: AppModel
    property var clip: model ? model.selectedRecording : null
    property bool autoTrim: model ? model.autoTrim : true
    property var zoomWindow: model ? model.edits.zoomWindow : null
    property var playingChord: model && model.playback.isActive ? model.playback.playheadChord : null
    property bool menuOpen: model ? model.popups.popup === PopupKind.Clip : false
    property int count: 133
    property real waveHeight: 272
    property bool waveHovered: false
    property bool tagShown: false
    property var hovered: null
    property var hoveredName: null

    readonly property alias layout: chords
    readonly property bool reduceMotion: Environment.reduceMotion
    readonly property bool covered: Environment.covered
    // The chord button that has keyboard focus (a chord index), or null.
    property var focused: null
    readonly property bool barHovered: barHover.hovered
    readonly property bool engaged: !tagShown && (waveHovered || barHovered || focused !== null || menuOpen)

    implicitWidth: chords.barWidth
    implicitHeight: 40

    ChordBarModel {
        id: chords
        clip: bar.clip
        autoTrim: bar.autoTrim
        zoomWindow: bar.zoomWindow
        count: bar.count
        hovered: bar.hovered
        hoveredName: bar.hoveredName
        playingChord: bar.playingChord
    }

    function play(index) { if (model) model.playback.playChord(index) }

    function hoverAt(x) {
        const id = chords.rangeAt(x)
        if (chords.inPlace) {
            hovered = id === undefined ? null : id
        } else {
            hoveredName = id === undefined ? null : chords.row[id].name
        }
    }

    function clearHover() {
        hovered = null
        hoveredName = null
    }

    function clickOn(id) {
        const index = chords.inPlace ? id : chords.row[id].chord
        if (model && index !== null && index !== undefined) model.chordClicked(index)
    }

    function openMenu(windowPoint) { if (model) model.popups.openClipMenu(windowPoint) }

    // Focus moved into or out of a chord button: only a move by the keyboard names the chord.
    function focusMoved(index, hasFocus, byKey) {
        if (hasFocus) focused = index
        else if (focused === index) focused = null
        chords.reportKeyboardFocus(model, hasFocus && byKey ? index : null)
    }

    Component.onDestruction: chords.reportKeyboardFocus(model, null)
    onVisibleChanged: if (!visible) chords.reportKeyboardFocus(model, null)

    Accessible.role: Accessible.Grouping
    Accessible.name: "Chords"

    HoverHandler {
        id: barHover
        enabled: !bar.tagShown
        onHoveredChanged: if (!hovered) bar.clearHover()
    }

    // The whole strip takes the pointer, also where no chord stands.
    MouseArea {
        anchors.fill: parent
        enabled: !bar.tagShown
        acceptedButtons: Qt.AllButtons
    }

    Tip {
        objectName: "chordBarTip"
        anchors.fill: parent
        text: overflowHover.hovered ? "" : "Click a chord to hear it, double-click to keep just that chord"
    }

    Rectangle {
        id: band
        objectName: "playingBand"
        readonly property var cell: chords.playingCell
        readonly property var trigger: cell ? cell.index : null
        property var lastTrigger: null
        property real level: 1
        visible: cell !== null && cell !== undefined && !bar.tagShown
        x: cell ? cell.x : 0
        y: 40
        width: cell ? cell.width : 1
        height: bar.waveHeight
        color: Theme.ink
        opacity: 0.025 * level
        Accessible.ignored: true

        onTriggerChanged: {
            const moved = lastTrigger !== null && trigger !== null && !bar.reduceMotion
            lastTrigger = trigger
            if (moved) {
                flash.restart()
            } else {
                flash.stop()
                level = 1
            }
        }

        SequentialAnimation {
            id: flash
            PropertyAction { target: band; property: "level"; value: 0 }
            NumberAnimation {
                target: band
                property: "level"
                to: 1
                duration: 400
                easing.type: Easing.BezierSpline
                easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1]
            }
        }
    }

    Item {
        id: content
        objectName: "chordContent"
        width: chords.barWidth
        height: 40
        opacity: bar.tagShown ? 0 : 1
        EaseBehavior on opacity { ease: Theme.chordFlashEase }

        Repeater {
            // Keyed by what the cells show: a layout that only moves them (a window resize) keeps them.
            model: chords.inPlace ? chords.cellKeys : []

            KeyFocusItem {
                id: cell
                required property int index
                // Read through the keys, so that a new layout moves a kept cell (a comma expression's
                // unused operand is not kept as a dependency).
                readonly property var cellData: chords.cellKeys !== null ? chords.cellAt(index) : null
                readonly property int chordIndex: cellData.index
                readonly property bool highlighted: bar.hovered === chordIndex || bar.playingChord === chordIndex
                readonly property bool narrow: cellData.shownName === ""
                objectName: "chordCell" + chordIndex
                x: cellData.x
                width: cellData.width
                height: 32
                z: highlighted && narrow ? 1 : 0
                activeFocusOnTab: true

                onActiveFocusChanged: bar.focusMoved(chordIndex, activeFocus, focusFromTab)
                Keys.onSpacePressed: bar.play(chordIndex)

                Accessible.role: Accessible.Button
                Accessible.name: cellData.accessibleLabel
                Accessible.description: "Plays this chord"
                Accessible.focusable: true
                Accessible.onPressAction: bar.play(chordIndex)

                Item {
                    width: cell.width
                    height: 32
                    clip: true
                    BigChordLabel {
                        width: cell.width
                        height: 32
                        name: cell.cellData.shownName
                        degree: cell.cellData.shownDegree
                        nameColor: cell.highlighted ? Theme.ink : (cell.cellData.kept ? Theme.grey : Theme.quiet)
                        degreeColor: cell.highlighted ? Theme.grey : (cell.cellData.kept ? Theme.faint : Theme.quiet)
                        ChordHighlightBehavior on nameColor { lit: cell.highlighted }
                        ChordHighlightBehavior on degreeColor { lit: cell.highlighted }
                    }
                }

                Rectangle {
                    objectName: "wideLabel"
                    readonly property var wide: cell.cellData.wide
                    visible: cell.highlighted && cell.narrow && wide !== null && wide !== undefined
                    x: wide ? wide.left - cell.cellData.x : 0
                    width: wide ? wide.width : 0
                    height: 32
                    color: Theme.card
                    BigChordLabel {
                        anchors.fill: parent
                        name: parent.wide ? parent.wide.name : ""
                        degree: parent.wide ? parent.wide.degree : ""
                        nameColor: Theme.ink
                        degreeColor: Theme.grey
                    }
                }
            }
        }

        Repeater {
            model: chords.inPlace ? [] : chords.rowKeys

            KeyFocusItem {
                id: item
                required property int index
                readonly property var itemData: chords.rowKeys !== null ? chords.rowItemAt(index) : null
                readonly property bool overflow: itemData.overflow
                readonly property bool highlighted: !overflow && chords.rowHighlights[index] === true
                objectName: overflow ? "chordOverflow" : "chordItem" + index
                x: itemData.x
                width: itemData.width
                height: 32
                activeFocusOnTab: !overflow

                onActiveFocusChanged: if (!overflow) bar.focusMoved(itemData.chord, activeFocus, focusFromTab)
                Keys.onSpacePressed: if (!overflow) bar.play(itemData.chord)

                Accessible.role: overflow ? Accessible.StaticText : Accessible.Button
                Accessible.name: itemData.accessibleLabel
                Accessible.description: overflow ? "" : "Plays this chord"
                Accessible.focusable: !overflow
                Accessible.onPressAction: if (!overflow) bar.play(itemData.chord)

                Item {
                    width: item.width
                    height: 32
                    clip: true
                    BigChordLabel {
                        width: item.width
                        height: 32
                        name: item.itemData.shownName
                        degree: item.itemData.shownDegree
                        nameColor: item.overflow ? Theme.faint
                                   : (item.highlighted ? Theme.ink : (item.itemData.kept ? Theme.grey : Theme.quiet))
                        degreeColor: item.overflow ? Theme.faint
                                     : (item.highlighted ? Theme.grey : (item.itemData.kept ? Theme.faint : Theme.quiet))
                        ChordHighlightBehavior on nameColor { lit: item.highlighted }
                        ChordHighlightBehavior on degreeColor { lit: item.highlighted }
                    }
                }

                HoverHandler { id: itemHover; enabled: item.overflow }
                Binding { target: overflowHover; property: "hovered"; value: itemHover.hovered; when: item.overflow }
                Tip {
                    objectName: "overflowTip"
                    anchors.fill: parent
                    visible: item.overflow
                    text: item.itemData.tip
                }
            }
        }

        MouseArea {
            id: pointer
            objectName: "chordMouseArea"
            property var pressedId: null
            width: chords.mouseWidth
            height: 40
            enabled: !bar.tagShown
            hoverEnabled: !bar.covered
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: bar.covered ? Qt.ArrowCursor : Qt.PointingHandCursor

            onHoverEnabledChanged: if (!hoverEnabled) Qt.callLater(bar.clearHover)
            onEntered: bar.hoverAt(mouseX)
            // A drag that leaves the bar hovers nothing: only the pointer over the chords names one.
            onPositionChanged: mouse => {
                if (bar.covered) return
                if (containsMouse) bar.hoverAt(mouse.x)
                else bar.clearHover()
            }
            onExited: bar.clearHover()
            onPressed: mouse => {
                if (mouse.button === Qt.RightButton || (mouse.modifiers & Qt.MetaModifier)) {
                    pressedId = null
                    bar.openMenu(mapToItem(null, mouse.x, mouse.y))
                    return
                }
                const id = chords.rangeAt(mouse.x)
                pressedId = id === undefined ? null : id
            }
            onReleased: {
                const id = pressedId
                pressedId = null
                if (id !== null) bar.clickOn(id)
            }
            onCanceled: pressedId = null
        }
    }

    QtObject {
        id: overflowHover
        property bool hovered: false
    }
}
