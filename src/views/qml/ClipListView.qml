import QtQuick
import Kiv.Views

// The scrolling list of the clips that match the search, one row each, with the take's row on top
// while one is recorded and one line when a search finds nothing.
ListView {
    id: list

    readonly property var layout: Environment.mainLayout
    readonly property bool toastShown: !layout.listHidden
        && ((AppModel.undoToast !== undefined && AppModel.undoToast !== null)
            || (AppModel.note !== undefined && AppModel.note !== null))
    required property ClipListModel rows
    readonly property bool noMatch: AppModel.query !== "" && rows.count === 0 && rows.libraryCount > 0

    signal rowRightClicked(string clipID, point at)

    width: layout.listWidth - 32
    height: layout.size.height - (toastShown ? 248 : 176)
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    // The rows beyond the edges are made once the first frame with the visible ones is drawn.
    property bool firstFrameDrawn: false
    cacheBuffer: firstFrameDrawn ? 96 : 0
    Accessible.name: "Clips"
    Accessible.role: Accessible.List

    model: rows

    header: Loader {
        width: list.width
        active: AppModel.isRecording
        sourceComponent: RecordingRow {}
    }

    // What the rows lie on: the list block's card.
    readonly property color ground: Theme.card
    // What every row's texts are set in, worked out once for the list.
    readonly property font rowFont: UncutFont.styleFont(Theme.textStyle(16, 0, false, 20))
    readonly property textLineBox rowBox: UncutFont.lineBox(Theme.textStyle(16, 0, false, 20))
    readonly property font titleFont: UncutFont.styleFont(Theme.textStyle(20, 0, false, 24))
    readonly property textLineBox titleBox: UncutFont.lineBox(Theme.textStyle(20, 0, false, 24))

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
        if (typeof AppModel.openRowMenu === "function")
            AppModel.openRowMenu(clipID, at)
    }

    Connections {
        target: list.Window.window
        enabled: !list.firstFrameDrawn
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
