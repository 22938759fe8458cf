import QtQuick
import Kiv.Views

// The selected clip's pane: the timer and readings, the free-move hint, the waveform with its chord
// bar, the time labels and zoom strip (or the silent note), the overview while zoomed, and the
// transport. Every row stands at the point the pane's geometry gives for the window's size. The pane
// keeps only its hover and gesture state; the model changes only through its operations. A clip that
// has just landed fades in once, when the pane is made for it.
Item {
    id: root

    readonly property var clip: AppModel.selectedRecording
    readonly property playerGeometry geometry: paneModel.geometry
    property bool waveHovered: false
    property real pinchScale: 1
    property real pinchStartX: 0
    property bool tagShown: false
    property var hoveredChord: null
    property var hoveredChordName: null
    property bool landing: false
    // The chord bar's layout as the waveform's hover reads it: cells {index, x, x1} and whether the
    // chords are drawn in place (the bar then follows the pointer itself).
    property var chordCells: chordBar.layout.cells
    property bool chordInPlace: chordBar.layout.inPlace
    readonly property bool chordBarShown: !AppModel.take.isRecording && chordBar.layout.hasCells
    readonly property alias paneModel: paneModel
    readonly property alias waveform: wave
    readonly property alias transport: transport

    objectName: "playerView"
    width: Environment.mainLayout.size.width
    height: Environment.mainLayout.size.height

    PlayerPaneModel {
        id: paneModel
        model: AppModel
        mainLayout: root.Environment.mainLayout
        waveLayout: wave.layout
        hoveredChord: root.hoveredChord
        hoveredChordName: root.hoveredChordName
        tagShown: root.tagShown
    }

    ExportPrerender {
        objectName: "exportPrerender"
        model: AppModel
    }

    // Whether the pane's clip has just landed is decided as the pane is made: the model may mark the
    // clip as landed a moment after selecting it, within the same turn, so that turn counts too.
    property bool creationTurn: true
    Component.onCompleted: {
        decideLanding()
        Qt.callLater(() => creationTurn = false)
    }
    Connections {
        target: AppModel.take
        enabled: root.creationTurn
        function onLandedIDChanged() { root.decideLanding() }
    }
    function decideLanding() {
        if (landing || AppModel.take.landedID === "" || !clip || AppModel.take.landedID !== clip.id || Environment.reduceMotion)
            return
        landing = true
        opacity = 0
        landingFade.start()
    }
    NumberAnimation {
        id: landingFade
        target: root
        property: "opacity"
        to: 1
        duration: Theme.landingEase.duration
        easing.type: Easing.BezierSpline
        easing.bezierCurve: Theme.landingEase.curve
        onStopped: root.landing = false
    }

    PlayerTimer {
        x: root.geometry.timer.x
        y: root.geometry.timer.y
        main: paneModel.timerMain
        fraction: paneModel.timerFraction
    }

    PlayerStats {
        objectName: "playerStats"
        x: root.geometry.stats.x
        y: root.geometry.stats.y
        width: root.geometry.paneWidth
        parts: paneModel.stats
        opacity: Environment.mainLayout.listHidden && (AppModel.toasts.undoToast || AppModel.toasts.note) ? 0 : 1
        EaseBehavior on opacity { ease: Theme.fadeEase }
    }

    FreeMoveHint {
        x: root.geometry.hint.x
        y: root.geometry.hint.y
        text: paneModel.freeMoveText
    }

    WaveformView {
        id: wave
        objectName: "playerWaveform"
        x: root.geometry.wave.x
        y: root.geometry.wave.y
        clip: root.clip
        autoTrim: AppModel.autoTrim
        zoomWindow: AppModel.edits.zoomWindow
        count: root.geometry.barCount
        stripHeight: root.geometry.waveHeight
        levels: paneModel.levels
        isPlaying: AppModel.playback.isPlaying
        playbackActive: AppModel.playback.isActive
        playingChord: paneModel.playingChordAlone
        playhead: AppModel.playhead
        frameClock: () => paneModel.framePosition()
        loopPasses: AppModel.playback.loopPasses
        draggingHandle: paneModel.draggingHandle
        highlightedBeat: AppModel.edits.highlightedBeat
        copyCount: AppModel.clipExport.copyCount
        exportWait: paneModel.exportWait
        selectingSpan: AppModel.edits.selectingSpan
        chordAreas: paneModel.chordAreas
        loopOn: paneModel.loopOn
        trimmable: !paneModel.hasSilentNote
        onSeek: fraction => AppModel.playback.seek(fraction)
        onDrag: (handle, fraction, freely) => AppModel.edits.dragHandle(handle, freely, layout.axisForModel, fraction)
        onDragEnded: AppModel.edits.endDrag()
        onSelect: (from, to, freely) => AppModel.edits.dragSpan(freely, layout.axisForModel, from, to)
        onStep: (handle, forward, freely) => AppModel.edits.stepHandle(handle, forward, freely, layout.axisForModel)
        onTagShown: shown => root.tagShown = shown
        onMenu: point => AppModel.popups.openClipMenu(point)

        HoverHandler {
            id: waveHover
            onHoveredChanged: {
                root.waveHovered = hovered
                if (!hovered && root.tracksChordOverWave()) root.hoveredChord = null
            }
            onPointChanged: {
                if (hovered && root.tracksChordOverWave())
                    root.hoveredChord = paneModel.chordAt(root.chordCells, root.chordInPlace, point.position.x)
            }
        }

        // Two fingers on a touchpad or a touch screen zoom around where they started, with the same
        // bar count as the zoom strip.
        PinchHandler {
            id: pinchHandler
            objectName: "pinchHandler"
            target: null
            onActiveChanged: {
                root.pinchScale = 1
                if (active) root.pinchStartX = centroid.position.x
            }
            onActiveScaleChanged: if (active) root.pinchTo(activeScale)
        }

        // Wheel events over the waveform: Ctrl zooms around the pointer, sideways scrolling pans a
        // zoomed window; everything else goes on to the views below.
        MouseArea {
            objectName: "waveWheelArea"
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            onWheel: wheel => {
                wheel.accepted = paneModel.wheel(wheel.pixelDelta, wheel.angleDelta,
                                                 (wheel.modifiers & Qt.ControlModifier) !== 0, true, wheel.x)
            }
        }
    }

    ChordBar {
        id: chordBar
        objectName: "chordBar"
        visible: root.chordBarShown
        x: root.geometry.chordBar.x
        y: root.geometry.chordBar.y
        width: wave.width
        height: 40
        count: root.geometry.barCount
        waveHeight: root.geometry.waveHeight
        waveHovered: root.waveHovered
        tagShown: root.tagShown
        onHoveredChanged: if (root.hoveredChord !== hovered) root.hoveredChord = hovered
        onHoveredNameChanged: if (root.hoveredChordName !== hoveredName) root.hoveredChordName = hoveredName
    }
    // The waveform's hover names the chord under the pointer while the bar shows the summary row.
    Binding { target: chordBar; property: "hovered"; value: root.hoveredChord; when: root.tracksChordOverWave() }

    SilentTakeNoteView {
        visible: paneModel.hasSilentNote
        x: root.geometry.silentNote.x
        y: root.geometry.silentNote.y
        width: root.geometry.paneWidth
        height: 200
        title: paneModel.silentTitle
        advice: paneModel.silentAdvice
        opensSettings: paneModel.silentOpensSettings
        settingsHelp: paneModel.settingsButtonHelp
        onOpenSettings: paneModel.openAudioCaptureSettings()
    }

    TimeLabelsView {
        objectName: "playerTimeLabels"
        visible: !paneModel.hasSilentNote
        x: root.geometry.timeLabels.x
        y: root.geometry.timeLabels.y
        layout: wave.layout
    }

    ZoomRow {
        objectName: "playerZoomRow"
        visible: !paneModel.hasSilentNote
        x: root.geometry.zoomRow.x
        y: root.geometry.zoomRow.y
        width: root.geometry.paneWidth
        model: AppModel.edits
        layout: wave.layout
    }

    ZoomNavigator {
        objectName: "playerNavigator"
        visible: AppModel.edits.zoomWindow !== null && AppModel.edits.zoomWindow !== undefined && !paneModel.hasSilentNote
        x: root.geometry.navigator.x
        y: root.geometry.navigator.y
        width: root.geometry.navigatorWidth
        model: AppModel.edits
        layout: wave.layout
    }

    Transport {
        id: transport
        x: root.geometry.transport.x
        y: root.geometry.transport.y
        width: root.geometry.transportWidth
        pane: paneModel
        wide: root.geometry.transportWide
        spacing: root.geometry.transportSpacing
    }

    function tracksChordOverWave() {
        return !chordInPlace && chordCells.length > 0
    }

    function pinchTo(magnification) {
        // Changes under 1 % at the start are not yet a pinch.
        if (pinchScale === 1 && Math.abs(magnification - 1) < 0.01) return
        pinchScale = paneModel.pinch(magnification, pinchScale, pinchStartX)
    }
}
