import QtQuick
import QtQuick.Window
import Kiv.Views

// The selected clip's waveform: chord bands, the copy wipe and export fill over the kept band, the
// beat ticks along the bottom, the bars with the playhead, and the two trim handles above. It keeps
// no model state: what it shows comes in as properties, what the user does leaves as signals, which
// the player pane wires to the model. It lays out exactly the strip (W × H); the handles may stand
// 12 points beyond either end, where they are drawn and can be grabbed, and their tags stand above.
Item {
    id: root

    // The clip as the model shows it (AppModel.selectedRecording) and how it is shown.
    property var clip: null
    property bool autoTrim: true
    property var zoomWindow: null
    property int count: 133
    property real stripHeight: 272
    property var levels: []
    // Playback: whether it runs, whether it is active, the chord playing alone (or nothing).
    property bool isPlaying: false
    property bool playbackActive: false
    property var playingChord: null
    property QtObject playhead: null
    // The position in seconds to draw on a display frame while playing; the playhead's own without.
    property var frameClock: null
    property int loopPasses: 0
    // The handle the model is dragging (a HandleKind), HandleKind.None without one.
    property int draggingHandle: HandleKind.None
    property var highlightedBeat: null
    property int copyCount: 0
    property var exportWait: null
    property bool selectingSpan: false
    // x bands in strip coordinates, each a two-number list.
    property var chordAreas: []
    property bool loopOn: false
    property bool trimmable: true

    signal seek(real fraction)
    signal drag(int handle, real fraction, bool freely)
    signal dragEnded()
    signal select(real from, real to, bool freely)
    signal step(int handle, bool forward, bool freely)
    signal tagShown(bool shown)
    signal menu(point windowPoint)

    readonly property alias layout: waveLayout
    property alias stripItem: strip
    property alias startHandle: startHandle
    property alias endHandle: endHandle
    property bool selecting: false
    property real pressX: 0
    readonly property string focusedHandle: startHandle.activeFocus ? "start" : (endHandle.activeFocus ? "end" : "")
    readonly property bool keyboardFocus: (startHandle.activeFocus && (startHandle.focusFromTab || startHandle.stepped))
                                          || (endHandle.activeFocus && (endHandle.focusFromTab || endHandle.stepped))
    readonly property bool showsTag: startHandle.hovered || endHandle.hovered || draggingHandle !== HandleKind.None
                                     || (focusedHandle !== "" && keyboardFocus)
    readonly property bool moving: isPlaying && Environment.windowVisible
    property real framePosition: 0
    // Changes during creation are not changes the user saw: no wipe, pop or settle for them.
    property bool shown: false
    readonly property real playheadPosition: moving ? framePosition : (playhead ? playhead.position : 0)
    // Read through the layout's revision, so that a new layout places the line again (a comma
    // expression's unused operand is not kept as a dependency).
    readonly property real playheadX: waveLayout.revision >= 0 ? waveLayout.playheadX(playheadPosition) : 0
    readonly property int aheadFrom: playbackActive && waveLayout.revision >= 0 ? waveLayout.aheadFrom(playheadX) : -1
    // The line is drawn on whole device pixels; it moves only when its pixel does, so the frames a
    // slow playhead spends inside one pixel draw nothing.
    readonly property real devicePixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
    readonly property real playheadPixelX: Math.round(playheadX * devicePixelRatio) / devicePixelRatio

    width: waveLayout.stripWidth
    height: stripHeight

    WaveformLayout {
        id: waveLayout
        clip: root.clip
        autoTrim: root.autoTrim
        zoomWindow: root.zoomWindow
        count: root.count
        stripHeight: root.stripHeight
        selectingSpan: root.selectingSpan
        playingChord: root.playingChord
        playbackActive: root.playbackActive
    }

    onShowsTagChanged: tagShown(showsTag)

    // A handle drag does not outlive the focus of any of the application's windows.
    KeyWindowWatch {
        onKeyWindowResigned: if (root.draggingHandle !== HandleKind.None) root.dragEnded()
    }

    // While the line moves, the clock is read when its pixel is due to change rather than on every
    // display frame: a frame that would draw the line where it already is costs a whole pass of the
    // scene. A jump (a seek, a loop's wrap) or a new layout shows at once.
    onMovingChanged: advanceFrame()
    Component.onCompleted: {
        shown = true
        advanceFrame()
    }
    function advanceFrame() {
        if (!moving) {
            frameTimer.stop()
            return
        }
        framePosition = frameClock ? frameClock() : (playhead ? playhead.position : 0)
        const due = waveLayout.msToNextPixel(framePosition, devicePixelRatio)
        // A frame's time at the soonest; at the latest a tenth of a second, for a clock that drifts.
        frameTimer.interval = Math.max(16, Math.min(100, Math.ceil(due) + 1))
        frameTimer.restart()
    }
    Timer {
        id: frameTimer
        onTriggered: root.advanceFrame()
    }
    Connections {
        target: root.playhead
        enabled: root.moving
        function onPositionChanged() {
            const jump = (waveLayout.playheadX(root.playhead.position) - root.playheadX) * root.devicePixelRatio
            if (Math.abs(jump) >= 2) root.advanceFrame()
        }
    }
    Connections {
        target: waveLayout
        enabled: root.moving
        function onLayoutChanged() { root.advanceFrame() }
    }

    Item {
        id: strip
        objectName: "strip"
        width: waveLayout.stripWidth
        height: root.stripHeight
        clip: true

        Repeater {
            // Counted: bands that only move (a window resize) are kept, not made anew.
            model: root.chordAreas ? root.chordAreas.length : 0
            Rectangle {
                required property int index
                readonly property var band: root.chordAreas[index] || [0, 0]
                x: band[0]
                width: band[1] - band[0]
                height: root.stripHeight
                color: Theme.chordArea
            }
        }

        CopyWipe {
            objectName: "copyWipe"
            enabled: root.shown
            count: root.copyCount
            bandLower: waveLayout.bandLower
            bandUpper: waveLayout.bandUpper
            stripHeight: root.stripHeight
        }

        ExportFill {
            objectName: "exportFill"
            visible: root.exportWait !== null && root.exportWait !== undefined
            wait: root.exportWait
            bandLower: waveLayout.bandLower
            bandUpper: waveLayout.bandUpper
            stripHeight: root.stripHeight
        }

        WaveTicks {
            objectName: "ticks"
            width: waveLayout.stripWidth
            height: root.stripHeight
            layout: waveLayout
            highlightedBeat: root.highlightedBeat === null || root.highlightedBeat === undefined ? -1 : root.highlightedBeat
        }

        Rectangle {
            id: highlightedTick
            objectName: "highlightedTick"
            readonly property int index: root.highlightedBeat === null || root.highlightedBeat === undefined ? -1 : root.highlightedBeat
            readonly property real tickX: waveLayout.revision >= 0 ? waveLayout.tickX(index) : 0
            readonly property real tickHeight: waveLayout.revision >= 0 ? waveLayout.tickHeight(index) : 0
            visible: waveLayout.hasGrid && index >= 0
            x: tickX
            y: root.stripHeight - 1 - tickHeight
            width: 1
            height: tickHeight
            color: Theme.grey
            opacity: tickX >= 0 && tickX <= waveLayout.stripWidth ? 1 : 0
            transform: Scale { id: pop; origin.y: highlightedTick.tickHeight; yScale: 1 }
            onIndexChanged: {
                if (index >= 0 && root.shown && !Environment.reduceMotion) popAnimation.restart()
            }
            SequentialAnimation {
                id: popAnimation
                PropertyAction { target: pop; property: "yScale"; value: 2.4 }
                NumberAnimation { target: pop; property: "yScale"; to: 1; duration: 240; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 1.6, 0.4, 1.0, 1, 1] }
            }
        }

        Item {
            id: barsLayer
            width: waveLayout.stripWidth
            height: root.stripHeight
            property real settleScale: 1
            transform: Scale { origin.y: root.stripHeight / 2; yScale: barsLayer.settleScale }

            WaveBarsCanvas {
                id: bars
                objectName: "bars"
                visible: root.trimmable
                width: waveLayout.stripWidth
                height: root.stripHeight
                layout: waveLayout
                levels: root.levels
                aheadFrom: root.aheadFrom
            }
            Rectangle {
                objectName: "playhead"
                visible: root.playbackActive
                x: root.playheadPixelX
                width: 1
                height: root.stripHeight
                color: Theme.red
            }

            readonly property string clipID: root.clip ? root.clip.id : ""
            onClipIDChanged: if (root.shown && !Environment.reduceMotion) settle.restart()
            ParallelAnimation {
                id: settle
                NumberAnimation { target: barsLayer; property: "settleScale"; from: 0.95; to: 1; duration: 160; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve }
                NumberAnimation { target: barsLayer; property: "opacity"; from: 0.8; to: 1; duration: 160; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve }
            }
        }

        MouseArea {
            id: stripArea
            objectName: "stripArea"
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            preventStealing: true
            onPressed: mouse => {
                if (mouse.button === Qt.RightButton || (mouse.modifiers & Qt.MetaModifier)) {
                    const p = mapToItem(null, mouse.x, mouse.y)
                    root.menu(Qt.point(p.x, p.y))
                    mouse.accepted = true
                    root.pressX = NaN
                    return
                }
                root.pressX = mouse.x
                root.selecting = false
            }
            onPositionChanged: mouse => {
                if (isNaN(root.pressX) || !root.trimmable) return
                if (!root.selecting && Math.abs(mouse.x - root.pressX) <= 4) return
                root.selecting = true
                root.select(waveLayout.fractionAt(root.pressX), waveLayout.fractionAt(mouse.x), waveLayout.controlHeld())
            }
            onReleased: mouse => {
                if (isNaN(root.pressX)) return
                if (root.selecting) {
                    root.selecting = false
                    root.dragEnded()
                } else {
                    root.seek(waveLayout.fractionAt(root.pressX))
                }
                root.pressX = NaN
            }
            onCanceled: {
                if (root.selecting) {
                    root.selecting = false
                    root.dragEnded()
                }
                root.pressX = NaN
            }
        }

        // One element, its children not read: "Waveform", "Kept 0:06.0 of 0:10.0" (see WaveformAccessible).
        Accessible.role: Accessible.Graphic
        Accessible.name: "Waveform"
        Accessible.description: "Click to jump to a position"
        readonly property string accessibleValue: waveLayout.accessibleValue
    }

    // The handles' space: strip coordinates + 12.
    Item {
        id: handleSpace
        objectName: "handleSpace"
        x: -12
        width: waveLayout.stripWidth + 24
        height: root.stripHeight
        visible: root.trimmable

        TrimHandle {
            id: startHandle
            objectName: "startHandle"
            property bool stepped: false
            readonly property int which: HandleKind.Start
            visible: waveLayout.startHandleShown
            x: waveLayout.bandStart - 11.5 + 12
            isStart: true
            time: waveLayout.startTagTime
            beats: waveLayout.startTagBeats
            stripHeight: root.stripHeight
            isDragging: root.draggingHandle === HandleKind.Start
            isFocused: activeFocus && (focusFromTab || stepped)
            looping: root.loopOn
            wraps: root.loopPasses
            activeFocusOnTab: visible
            onActiveFocusChanged: if (!activeFocus) stepped = false
            onGrabbed: x => root.grabHandle(startHandle, x)
            onMoved: x => root.moveHandle(startHandle, x)
            onLetGo: root.dragEnded()
            onCancelled: if (root.draggingHandle !== HandleKind.None) root.dragEnded()
            Keys.onPressed: event => root.keyOnHandle(startHandle, event)
            // A slider whose every adjustment is one step (see WaveformAccessible).
            Accessible.role: Accessible.Slider
            Accessible.name: "Trim start, " + time
            readonly property string accessibleValue: time
            Accessible.onIncreaseAction: root.step(HandleKind.Start, true, false)
            Accessible.onDecreaseAction: root.step(HandleKind.Start, false, false)
            readonly property real value: waveLayout.inF
            readonly property real minimumValue: 0
            readonly property real maximumValue: 1
            readonly property real stepSize: 0.01
        }

        TrimHandle {
            id: endHandle
            objectName: "endHandle"
            property bool stepped: false
            readonly property int which: HandleKind.End
            visible: waveLayout.endHandleShown
            x: waveLayout.bandEnd - 11.5 + 12
            isStart: false
            time: waveLayout.endTagTime
            beats: waveLayout.endTagBeats
            stripHeight: root.stripHeight
            isDragging: root.draggingHandle === HandleKind.End
            isFocused: activeFocus && (focusFromTab || stepped)
            looping: root.loopOn
            wraps: root.loopPasses
            activeFocusOnTab: visible
            onActiveFocusChanged: if (!activeFocus) stepped = false
            onGrabbed: x => root.grabHandle(endHandle, x)
            onMoved: x => root.moveHandle(endHandle, x)
            onLetGo: root.dragEnded()
            onCancelled: if (root.draggingHandle !== HandleKind.None) root.dragEnded()
            Keys.onPressed: event => root.keyOnHandle(endHandle, event)
            Accessible.role: Accessible.Slider
            Accessible.name: "Trim end, " + time
            readonly property string accessibleValue: time
            Accessible.onIncreaseAction: root.step(HandleKind.End, true, false)
            Accessible.onDecreaseAction: root.step(HandleKind.End, false, false)
            readonly property real value: waveLayout.outF
            readonly property real minimumValue: 0
            readonly property real maximumValue: 1
            readonly property real stepSize: 0.01
        }
    }

    // A press on a handle takes focus (not from the keyboard, so no tag once the pointer leaves) and
    // moves the handle to the pointer at once; x is in the handle's own points.
    function grabHandle(handle, x) {
        handle.stepped = false
        handle.forceActiveFocus(Qt.MouseFocusReason)
        handle.focusFromTab = false
        moveHandle(handle, x)
    }

    function moveHandle(handle, x) {
        const inSpace = handle.mapToItem(handleSpace, x, 0).x
        drag(handle.which, waveLayout.fractionAt(inSpace - 12), waveLayout.controlHeld())
    }

    function keyOnHandle(handle, event) {
        if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right) return
        handle.stepped = true
        step(handle.which, event.key === Qt.Key_Right, (event.modifiers & Qt.ControlModifier) !== 0)
        event.accepted = true
    }
}
