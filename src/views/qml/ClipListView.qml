import QtQuick
import QtQuick.Controls.Basic as Controls
import Kiv.Views

// The scrolling list of the clips that match the search, one row each, with the take's row on top
// while one is recorded and one line when a search finds nothing.
ListView {
    id: list

    readonly property var layout: Environment.mainLayout
    readonly property bool toastShown: !layout.listHidden
        && ((AppModel.toasts.undoToast !== undefined && AppModel.toasts.undoToast !== null)
            || (AppModel.toasts.note !== undefined && AppModel.toasts.note !== null))
    required property ClipListModel rows
    readonly property bool noMatch: AppModel.query !== "" && rows.count === 0 && rows.libraryCount > 0

    signal rowRightClicked(string clipID, point at)

    width: layout.listWidth - 32
    height: layout.size.height - (toastShown ? 248 : 176)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    // The rows beyond the edges are made once the first frame with the visible ones is drawn (the
    // list itself may stand empty and hidden long before that).
    property bool firstFrameDrawn: false
    cacheBuffer: firstFrameDrawn ? 96 : 0
    Accessible.name: "Clips"
    Accessible.role: Accessible.List

    model: rows

    // The top of the list: of no height but while a take's row stands in it. A loader keeps the size
    // of the row it last held, so the row's own height is what counts.
    header: Item {
        objectName: "listTop"
        width: list.width
        height: recordingRow.item ? recordingRow.item.height : 0
        Loader {
            id: recordingRow
            width: parent.width
            active: AppModel.take.isRecording
            sourceComponent: RecordingRow { objectName: "recordingRow" }
        }
    }

    // What a row makes only while it is shown, for every row from here: rows that merely scroll by
    // make none of these, nor anything to make them with.
    // The landing's red bar, growing from the right, and its fading.
    readonly property Component landingMaker: Component {
        Rectangle {
            id: bar
            required property ClipRow row
            readonly property alias animation: animation
            anchors.right: parent.right
            width: parent.width * row.red
            height: parent.height
            radius: 24
            color: Theme.red
            visible: row.red > 0
            ParallelAnimation {
                id: animation
                onStopped: {
                    if (bar.row.landingAnimation === animation)
                        bar.row.landingAnimation = null
                    bar.visible = false
                    bar.destroy()
                }
                NumberAnimation {
                    target: bar.row; property: "red"; to: 0; duration: 240
                    easing.type: Easing.BezierSpline; easing.bezierCurve: [0.2, 0.8, 0.2, 1.0, 1, 1]
                }
                SequentialAnimation {
                    PauseAnimation { duration: 60 }
                    PropertyAction { target: bar.row; property: "redText"; value: false }
                }
            }
        }
    }
    // The drop-in of a clip just made from a crop: from 12 points above and transparent, past its
    // place by a point, and back, over 0.35 s.
    readonly property Component dropInMaker: Component {
        ParallelAnimation {
            id: drop
            required property ClipRow row
            readonly property Translate lift: Translate { y: -12 }
            Component.onCompleted: {
                row.transform = [lift]
                row.opacity = 0
            }
            onStopped: {
                row.opacity = 1
                row.transform = []
                if (row.dropInAnimation === drop)
                    row.dropInAnimation = null
                drop.destroy()
            }
            NumberAnimation {
                target: drop.row; property: "opacity"; from: 0; to: 1; duration: 245
                easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve
            }
            SequentialAnimation {
                NumberAnimation {
                    target: drop.lift; property: "y"; from: -12; to: 1; duration: 245
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve
                }
                NumberAnimation {
                    target: drop.lift; property: "y"; to: 0; duration: 105
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Motion.settleCurve
                }
            }
        }
    }
    // The mark of the clip being analysed.
    readonly property Component dotMaker: Component {
        BreathingDot {
            required property ClipRow row
            x: row.texts.x + row.texts.width - row.texts.keyColumnFromRight
            // Centred on whole pixels, as an anchored centre is.
            y: row.height / 2 - Math.round(height / 2)
            size: 7
            color: row.texts.secondary
            Accessible.name: "Listening"
        }
    }
    // The help tip while the pointer is over a row.
    readonly property Component tipMaker: Component {
        TipBox {
            required property ClipRow row
            // Centred over the row's left end, where it has always stood.
            x: -implicitWidth / 2
            visible: true
            text: "Drag into any app. Double-click to rename"
        }
    }
    // The field a row's clip is renamed in.
    readonly property Component renameMaker: Component {
        RenameField {
            required property ClipRow row
            objectName: "renameField"
            x: row.texts.x + row.texts.titleColumnLeft
            y: 12
            width: row.texts.width - row.texts.titleColumnRightMargin
            height: 24
            text: AppModel.draftTitle
            label: "Clip name"
            textStyle: Theme.textStyle(20, 0, false, 24)
            textColor: Theme.ink
            onTextEdited: t => AppModel.draftTitle = t
            onSubmitted: AppModel.commitRename()
            onCancelled: row.rows.cancelRename()
        }
    }

    delegate: ClipRow {
        rows: list.rows
        view: list
        onRightClicked: (clipID, at) => list.openRowMenu(clipID, at)
    }

    footer: Item {
        width: list.width
        height: list.noMatch ? 48 : 16
        // Made only while a search finds nothing.
        Loader {
            active: list.noMatch
            x: 48
            width: parent.width - 48
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: StyledText {
                objectName: "noMatchLine"
                text: ViewTexts.noMatchText(AppModel.query)
                textStyle: Theme.textStyle(16, 0, false, 19)
                color: Theme.grey
                elide: Text.ElideRight
            }
        }
    }

    function openRowMenu(clipID, at) {
        rowRightClicked(clipID, at)
        AppModel.popups.openRowMenu(clipID, at)
    }

    Connections {
        target: list.Window.window
        enabled: !list.firstFrameDrawn && list.count > 0
        function onFrameSwapped() { list.firstFrameDrawn = true }
    }

    Connections {
        target: AppModel
        function onScrollTargetChanged() {
            if (AppModel.scrollTarget === "")
                return
            const row = list.rows.rowOf(AppModel.scrollTarget)
            if (row >= 0)
                list.positionViewAtIndex(row, ListView.Contain)
            AppModel.scrollTarget = ""
        }
        function onScrollToTopChanged() { list.positionViewAtBeginning() }
    }
}
