import QtQuick
import Kiv.Views

// The main window: its own frame and window buttons, the layout every view reads, and the layers from
// back to front: paper, the top row's hairline, the ticket, the top bar, the content pane, the list
// column, the scrim, the toasts; above them the menus and the drop overlay.
Window {
    id: window

    // Set while the first run is under way: the application then keeps the window off screen, and
    // should it be shown it stays transparent.
    property bool hidden: false
    // The application's shell (menus and commands); none when the window is loaded on its own.
    property QtObject shell: null
    // Set by a click on the list icon; peeking waits until the pointer has left the icon.
    property bool peekHeld: false
    property bool appeared: false
    // What the settings sheet reads besides the model: the global shortcut and the usage counts.
    property QtObject recordShortcut: null
    property QtObject usageCounts: null

    readonly property var layout: MainWindowGeometry.layoutFor(width, height, AppModel.listHidden)
    readonly property real layoutW: layout.size.width
    readonly property real layoutH: layout.size.height
    readonly property bool narrow: layout.listAutoHidden
    readonly property bool popupOpen: AppModel.popups.popup !== PopupKind.None
    readonly property bool hasTake: AppModel.take.isRecording
    readonly property bool hasSelection: AppModel.selectedRecording !== undefined && AppModel.selectedRecording !== null
    // The share and export buttons' rectangles in the window, written by the view that shows them; the
    // share and export popups hang above them, and without one nothing is drawn.
    property rect shareAnchor: Qt.rect(0, 0, 0, 0)
    property rect exportAnchor: Qt.rect(0, 0, 0, 0)

    title: "KIV Audio Recorder"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1200
    height: 760
    minimumWidth: 720
    minimumHeight: 640
    maximumWidth: 1200
    maximumHeight: 760
    opacity: hidden ? 0 : 1
    color: Theme.paper

    Environment.reduceMotion: ReduceMotionReader.system
    Environment.mainLayout: layout
    Environment.covered: popupOpen || AppModel.settingsOpen
    Environment.windowVisible: !hidden && chrome.windowVisible

    onLayoutChanged: {
        if (!appeared)
            return
        if (popupOpen)
            AppModel.popups.closePopup()
        followNarrow()
    }
    Component.onCompleted: {
        appeared = true
        followNarrow()
    }
    // Reads the layout itself: a binding on it may not have caught up when its change is handled.
    function followNarrow() {
        const isNarrow = layout.listAutoHidden
        if (AppModel.listAutoHidden !== isNarrow)
            AppModel.listAutoHidden = isNarrow
        if (!isNarrow && AppModel.listPeeking)
            AppModel.listPeeking = false
    }

    WindowChrome { id: chrome; objectName: "windowChrome" }
    BackgroundMaking {}
    TakeRow { id: takeState; model: AppModel }

    Item {
        id: stack
        objectName: "layers"
        width: window.layoutW
        height: window.layoutH

        // Every start and every stop of a take dips the whole content by 1.5 points and springs back.
        readonly property int takeMarks: AppModel.take.recordingStarts + AppModel.take.recordingStops
        onTakeMarksChanged: if (!Environment.reduceMotion) dip.restart()
        transform: Translate { id: dipOffset }
        SequentialAnimation {
            id: dip
            NumberAnimation {
                target: dipOffset; property: "y"; to: 1.5; duration: 48
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.5, 0, 1, 1, 1, 1]
            }
            NumberAnimation {
                target: dipOffset; property: "y"; to: 0; duration: 192
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.25, 1.25, 0.45, 1.0, 1, 1]
            }
        }

        Rectangle {
            objectName: "paper"
            anchors.fill: parent
            color: Theme.paper
        }
        Rectangle {
            objectName: "hairline"
            y: 71
            width: window.layoutW
            height: 1
            color: Theme.line
        }

        // The top row moves the window; the bar's buttons lie above it and take their own clicks.
        Item {
            id: topRow
            objectName: "topRow"
            width: window.layoutW
            height: 72
            WindowMoveArea { anchors.fill: parent }
        }

        Ticket {
            objectName: "ticket"
            empty: !window.hasTake && !window.hasSelection
            tapeRuns: window.hasTake && !takeState.paused && !AppModel.take.isFinishingTake
            zoomed: AppModel.edits.zoomWindow !== undefined && AppModel.edits.zoomWindow !== null && !window.hasTake
        }

        TopBar {
            id: topBar
            objectName: "topBar"
            ListIconButton {
                id: listIcon
                objectName: "listIconButton"
                open: !window.layout.listHidden
                onClicked: {
                    AppModel.toggleList()
                    if (!AppModel.listAutoHidden && AppModel.listPeeking)
                        AppModel.listPeeking = false
                    window.peekHeld = true
                }
                onHoveredChanged: {
                    if (hovered) {
                        if (window.layout.listHidden && !window.peekHeld && !AppModel.listPeeking)
                            AppModel.listPeeking = true
                    } else {
                        window.peekHeld = false
                    }
                }
            }
        }

        // The content pane: the take's view or the player are drawn here by their own views; with
        // neither, the empty state.
        Item {
            id: pane
            objectName: "contentPane"
            width: window.layoutW
            height: window.layoutH
            EmptyStateView {
                objectName: "emptyState"
                visible: !window.hasTake && !window.hasSelection
            }
            // Made afresh when it appears, so a clip that has just landed fades in once. Once the window
            // is up it is made in the background: the list showing newly arrived clips is drawn first.
            Loader {
                id: playerLoader
                objectName: "playerLoader"
                active: window.hasSelection && !window.hasTake
                asynchronous: window.appeared
                sourceComponent: PlayerView {}
            }
            // The Share and Export popups hang above the player's buttons.
            Binding {
                target: window; property: "shareAnchor"; when: playerLoader.item !== null
                restoreMode: Binding.RestoreNone
                value: playerLoader.item ? playerLoader.item.transport.shareAnchor : Qt.rect(0, 0, 0, 0)
            }
            Binding {
                target: window; property: "exportAnchor"; when: playerLoader.item !== null
                restoreMode: Binding.RestoreNone
                value: playerLoader.item ? playerLoader.item.transport.exportAnchor : Qt.rect(0, 0, 0, 0)
            }
            // The take under way: its own screen, made afresh for each take.
            Loader {
                objectName: "recordingScreen"
                active: window.hasTake
                sourceComponent: RecordingView { objectName: "recordingView" }
            }
        }

        ListBlock {
            id: listBlock
            objectName: "listBlock"
            readonly property bool docked: !window.layout.listHidden
            readonly property bool peeking: window.layout.listHidden && AppModel.listPeeking
            // Only a peeking list floats, and it keeps its shadow while it fades; a list leaving its
            // dock fades where it stood.
            property bool leftFromPeek: false
            onPeekingChanged: leftFromPeek = !peeking && !docked
            onDockedChanged: leftFromPeek = false
            visible: docked || peeking || opacity > 0
            floating: !docked && (peeking || leftFromPeek)
            opacity: docked || peeking ? 1 : 0
            // A floating list slides in from 8 points to the left and leaves that way; one leaving its
            // dock stays where it stood until it has faded.
            readonly property bool shownInPlace: docked || peeking || (!leftFromPeek && opacity > 0)
            transform: Translate {
                id: listSlide
                x: listBlock.shownInPlace || listBlock.Environment.reduceMotion ? 0 : -8
                Behavior on x {
                    enabled: !listBlock.Environment.reduceMotion && !listBlock.docked
                    NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve }
                }
            }
            Behavior on opacity {
                enabled: !listBlock.Environment.reduceMotion && !listBlock.docked
                NumberAnimation { duration: 180; easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve }
            }
        }

        // Follows the pointer while the hidden list peeks, and closes it when the pointer leaves.
        HoverHandler {
            id: peekTracker
            enabled: AppModel.listPeeking
            onPointChanged: {
                if (!AppModel.listPeeking || !hovered)
                    return
                if (!MainWindowGeometry.keepsPeeking(point.position, window.layout))
                    AppModel.listPeeking = false
            }
            onHoveredChanged: if (!hovered && AppModel.listPeeking) AppModel.listPeeking = false
        }

        // Behind an open popup: clear for the row menu, dimmed for the others. A click closes it.
        Rectangle {
            id: scrim
            objectName: "scrim"
            width: window.layoutW
            height: window.layoutH
            visible: window.popupOpen
            color: AppModel.popups.popup === PopupKind.Row ? "transparent" : Theme.scrim
            Accessible.ignored: true
            // It fades in as a popup opens and goes at once when it closes; at once under reduced motion.
            onVisibleChanged: {
                scrimFade.stop()
                opacity = visible && !Environment.reduceMotion ? 0 : 1
                if (opacity === 0)
                    scrimFade.start()
            }
            NumberAnimation {
                id: scrimFade
                target: scrim
                property: "opacity"
                to: 1
                duration: Theme.popupLayerEase.duration
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.popupLayerEase.curve
            }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onPressed: AppModel.popups.closePopup()
            }
        }

        Item {
            id: toastArea
            objectName: "toastArea"
            readonly property rect place: MainWindowGeometry.toastRect(window.layout)
            readonly property bool hasUndo: AppModel.toasts.undoToast !== undefined && AppModel.toasts.undoToast !== null
            readonly property bool hasNote: AppModel.toasts.note !== undefined && AppModel.toasts.note !== null
            x: place.x
            y: place.y
            width: place.width
            height: 64

            ToastAppear {
                id: undoAppear
                objectName: "undoToastAppear"
                width: toastArea.width
                height: 64
                value: toastArea.hasUndo ? AppModel.toasts.undoToast : null
                UndoToastView {
                    objectName: "undoToast"
                    width: toastArea.width
                    toast: undoAppear.held
                    onUndo: AppModel.history.undo()
                    onHoverChanged: inside => AppModel.toasts.undoToastHover(inside)
                }
            }
            // An undo toast hides a note; the note comes back when the toast has gone.
            ToastAppear {
                id: noteAppear
                objectName: "noteToastAppear"
                width: toastArea.width
                height: 64
                value: !toastArea.hasUndo && toastArea.hasNote ? AppModel.toasts.note : null
                NoteToastView {
                    objectName: "noteToast"
                    width: toastArea.width
                    note: noteAppear.held
                    onClose: AppModel.toasts.closeNote()
                    onHoverChanged: inside => AppModel.toasts.noteHover(inside)
                }
            }
        }
    }

    RedLight {
        objectName: "recordGlow"
        x: topBar.recordBounds.x + topBar.recordBounds.width / 2 - width / 2
        y: topBar.recordBounds.y + topBar.recordBounds.height / 2 - height / 2
        trigger: AppModel.take.recordingStarts
    }

    // Above the scrim: a copy of the button that opened the popup, where that button stands (the one
    // under the scrim is not drawn meanwhile). The popup itself is drawn here by its own view.
    Item {
        id: popupLayer
        objectName: "popupLayer"
        SourceButton {
            id: sourceAbove
            objectName: "sourceButtonAbove"
            visible: AppModel.popups.popup === PopupKind.Source
            x: topBar.sourcePlace.x
            y: topBar.sourcePlace.y
        }
        PillButton {
            objectName: "shareButtonAbove"
            visible: AppModel.popups.popup === PopupKind.Share && window.shareAnchor.width > 0
            x: window.shareAnchor.x
            y: window.shareAnchor.y
            kind: PillButton.Label
            title: "Share"
            expanded: true
            Accessible.name: "Share"
            Accessible.selected: true
            onClicked: AppModel.popups.togglePopup(PopupKind.Share)
        }
        PillButton {
            objectName: "exportButtonAbove"
            visible: AppModel.popups.popup === PopupKind.Export && window.exportAnchor.width > 0
            x: window.exportAnchor.x
            y: window.exportAnchor.y
            kind: PillButton.Label
            title: "Export"
            hint: MainWindowGeometry.contentShowsHints(window.layout) && playerLoader.item
                ? playerLoader.item.paneModel.exportShortcut : ""
            expanded: true
            Accessible.name: "Export"
            Accessible.selected: true
            onClicked: AppModel.popups.togglePopup(PopupKind.Export)
        }
        // The popups are made in the background once the window is up and shown when opened, so
        // that opening one only draws it; one opened before it is made is made at once.
        // Right edge on the button's right edge, 8 points below it.
        Loader {
            objectName: "sourcePopupPlace"
            asynchronous: AppModel.popups.popup !== PopupKind.Source
            visible: AppModel.popups.popup === PopupKind.Source
            x: sourceAbove.x + sourceAbove.width - PopupMetrics.cardWidth
            y: sourceAbove.y + sourceAbove.height + 8
            sourceComponent: PopupAppear {
                dy: -6
                originX: PopupMetrics.cardWidth
                SourcePopup { objectName: "sourcePopup" }
            }
        }
        // The share and export popups open upward: bottom-right corner 8 points above the button's
        // top right. Without a button to hang from, none is drawn.
        Loader {
            objectName: "sharePopupPlace"
            asynchronous: AppModel.popups.popup !== PopupKind.Share
            visible: AppModel.popups.popup === PopupKind.Share && window.hasSelection && window.shareAnchor.width > 0
            x: window.shareAnchor.x + window.shareAnchor.width - width
            y: window.shareAnchor.y - 8 - height
            sourceComponent: PopupAppear {
                dy: 6
                originX: width
                originY: height
                SharePopup { objectName: "sharePopup" }
            }
        }
        Loader {
            objectName: "exportPopupPlace"
            asynchronous: AppModel.popups.popup !== PopupKind.Export
            visible: AppModel.popups.popup === PopupKind.Export && window.hasSelection && window.exportAnchor.width > 0
            x: window.exportAnchor.x + window.exportAnchor.width - width
            y: window.exportAnchor.y - 8 - height
            sourceComponent: PopupAppear {
                dy: 6
                originX: width
                originY: height
                ExportPopup { objectName: "exportPopup" }
            }
        }
    }

    WindowButtons {
        objectName: "windowButtons"
        host: window
    }

    Item {
        id: menuButton
        objectName: "applicationMenuButton"
        x: MainWindowGeometry.lightX(2) + 14
        y: 26
        width: 20
        height: 20
        visible: window.shell !== null
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: "Menu"

        Column {
            anchors.centerIn: parent
            spacing: 3
            Repeater {
                model: 3
                Rectangle { width: 12; height: 2; radius: 1; color: menuArea.containsMouse ? Theme.ink : Theme.faint }
            }
        }
        MouseArea {
            id: menuArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: window.shell.openApplicationMenu(window, menuButton.x, menuButton.y + menuButton.height)
        }
    }

    // The row menu's place: its top-left corner follows the click, kept inside the window. The menu
    // itself is drawn here by its own view.
    Item {
        id: menuLayer
        objectName: "menuLayer"
        readonly property point rowOrigin: MainWindowGeometry.rowMenuOrigin(AppModel.popups.clipMenuPoint, window.layout)
        Item {
            objectName: "rowMenuSlot"
            visible: AppModel.popups.popup === PopupKind.Row
            x: menuLayer.rowOrigin.x
            y: menuLayer.rowOrigin.y
            width: 296
            height: MainWindowGeometry.rowMenuHeight
            Loader {
                asynchronous: AppModel.popups.popup !== PopupKind.Row
                sourceComponent: PopupAppear {
                    dy: -6
                    RowMenu { objectName: "rowMenu" }
                }
            }
        }
        ClipMenuRows { id: clipMenuRows; model: AppModel; open: AppModel.popups.popup === PopupKind.Clip }
        Loader {
            objectName: "clipMenuPlace"
            readonly property point origin: MainWindowGeometry.clipMenuOrigin(AppModel.popups.clipMenuPoint, window.layout, clipMenuRows.height)
            asynchronous: AppModel.popups.popup !== PopupKind.Clip
            visible: AppModel.popups.popup === PopupKind.Clip
            x: origin.x
            y: origin.y
            sourceComponent: PopupAppear {
                dy: -6
                ClipMenu { objectName: "clipMenu" }
            }
        }
    }

    // The settings sheet, over everything else the window shows while it is open.
    SettingsSheetLayer {
        objectName: "settingsLayer"
        shortcut: window.recordShortcut
        counts: window.usageCounts
    }

    // Resizing at the edges and corners, within the window's limits.
    Repeater {
        model: [
            { edges: Qt.LeftEdge, x: 0, y: 8, w: 4, h: -16, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, x: -4, y: 8, w: 4, h: -16, cursor: Qt.SizeHorCursor },
            { edges: Qt.BottomEdge, x: 8, y: -4, w: -16, h: 4, cursor: Qt.SizeVerCursor },
            { edges: Qt.TopEdge, x: 8, y: 0, w: -16, h: 3, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge | Qt.RightEdge, x: -8, y: -8, w: 8, h: 8, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.BottomEdge | Qt.LeftEdge, x: 0, y: -8, w: 8, h: 8, cursor: Qt.SizeBDiagCursor }
        ]
        delegate: MouseArea {
            required property var modelData
            x: modelData.x < 0 ? window.width + modelData.x : modelData.x
            y: modelData.y < 0 ? window.height + modelData.y : modelData.y
            width: modelData.w < 0 ? window.width + modelData.w : modelData.w
            height: modelData.h < 0 ? window.height + modelData.h : modelData.h
            cursorShape: modelData.cursor
            onPressed: window.startSystemResize(modelData.edges)
        }
    }

    FileDropTarget {
        id: dropTarget
        objectName: "fileDropTarget"
        model: AppModel
    }
    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        onEntered: drag => {
            if (!dropTarget.validate(drag.urls)) {
                drag.accepted = false
                return
            }
            dropTarget.enter(drag.urls)
        }
        onExited: dropTarget.exit()
        onDropped: drop => {
            if (dropTarget.perform(drop.urls))
                drop.accept(Qt.CopyAction)
        }
    }

    FileDropHoldLayer {
        objectName: "dropHoldLayer"
        width: window.layoutW
        height: window.layoutH
    }
}
