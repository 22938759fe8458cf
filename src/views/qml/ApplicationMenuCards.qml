import QtQuick
import QtQuick.Shapes
import Kiv.Views

// The application's menus as popup cards: a card of the menus' titles, each with a chevron, and beside
// it the card of the open menu, its rows with their keys at the right and hairlines between groups.
// Hovering a title opens its menu; Up and Down move through the titles or the open menu's enabled
// rows, Right (or Return) goes into a menu, Left back out, Return or Space chooses. Choosing reports
// the menu's and the row's index.
Item {
    id: root

    // [{title, enabled, rows: [{divider, title, keyText, enabled, checkable, checked}]}]
    property var menus: []
    property int openMenu: -1
    property int titleHighlight: -1
    property int rowHighlight: -1
    property bool inRows: false
    readonly property real cardRadius: 24
    readonly property real cardInset: 0
    readonly property real gap: 4
    readonly property var openRows: openMenu >= 0 && openMenu < menus.length ? menus[openMenu].rows : []
    readonly property var cardRects: openMenu >= 0
        ? [Qt.rect(titles.x, titles.y, titles.width, titles.height), Qt.rect(rows.x, rows.y, rows.width, rows.height)]
        : [Qt.rect(titles.x, titles.y, titles.width, titles.height)]

    signal chosen(int menu, int row)
    signal dismissed()

    width: openMenu >= 0 ? rows.x + rows.width : titles.width
    height: Math.max(titles.height, openMenu >= 0 ? rows.y + rows.height : 0)
    focus: true
    Accessible.role: Accessible.PopupMenu
    Accessible.name: "Menu"

    function titleEnabled(i) { return i >= 0 && i < menus.length && menus[i].enabled }
    function rowEnabled(i) { return i >= 0 && i < openRows.length && !openRows[i].divider && openRows[i].enabled }
    function nextRow(from, step) {
        for (let n = 1; n <= openRows.length; ++n) {
            const i = (from + step * n + openRows.length * n) % openRows.length
            if (rowEnabled(i)) return i
        }
        return -1
    }
    function openTitle(i) {
        titleHighlight = i
        openMenu = titleEnabled(i) ? i : -1
        inRows = false
        rowHighlight = -1
    }
    function enterRows() {
        if (openMenu < 0) return
        inRows = true
        rowHighlight = nextRow(-1, 1)
    }

    Keys.onUpPressed: {
        if (inRows) rowHighlight = nextRow(rowHighlight < 0 ? 0 : rowHighlight, -1)
        else openTitle(titleHighlight <= 0 ? menus.length - 1 : titleHighlight - 1)
    }
    Keys.onDownPressed: {
        if (inRows) rowHighlight = nextRow(rowHighlight, 1)
        else openTitle((titleHighlight + 1) % menus.length)
    }
    Keys.onRightPressed: if (!inRows) enterRows()
    Keys.onLeftPressed: { inRows = false; rowHighlight = -1 }
    function activate() {
        if (inRows) { if (rowHighlight >= 0) chosen(openMenu, rowHighlight) }
        else enterRows()
    }
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()
    Keys.onSpacePressed: activate()

    PopupCard {
        id: titles
        objectName: "menuTitles"
        width: 232
        Repeater {
            model: root.menus
            PopupItem {
                id: title
                required property int index
                required property var modelData
                objectName: "menuTitle" + index
                text: modelData.title
                enabled: modelData.enabled
                focusPolicy: Qt.NoFocus
                highlighted: root.titleHighlight === index || root.openMenu === index
                onHoverReported: inside => { if (inside) root.openTitle(index) }
                onClicked: { root.openTitle(index); root.enterRows() }
                Chevron {
                    x: title.width - 16 - width
                    anchors.verticalCenter: parent.verticalCenter
                    color: title.trailingColor
                }
            }
        }
    }

    PopupCard {
        id: rows
        objectName: "menuRows"
        visible: root.openMenu >= 0
        x: titles.width + root.gap
        // The open menu's first row level with its title.
        y: Math.max(0, root.openMenu * PopupMetrics.rowHeight)
        width: 340
        Repeater {
            model: root.openRows
            Loader {
                id: slot
                required property int index
                required property var modelData
                width: rows.width - 2 * rows.padding
                sourceComponent: modelData.divider ? separator : item
                Component {
                    id: separator
                    PopupSeparator {}
                }
                Component {
                    id: item
                    PopupItem {
                        objectName: "menuRow" + slot.index
                        text: slot.modelData.title
                        trailing: slot.modelData.keyText
                        enabled: slot.modelData.enabled
                        focusPolicy: Qt.NoFocus
                        highlighted: root.inRows && root.rowHighlight === slot.index
                        onHoverReported: inside => {
                            if (inside) { root.inRows = true; root.rowHighlight = slot.index }
                            else if (root.rowHighlight === slot.index) root.rowHighlight = -1
                        }
                        onClicked: root.chosen(root.openMenu, slot.index)
                        Accessible.checkable: slot.modelData.checkable
                        Accessible.checked: slot.modelData.checked
                        // A toggle that is on carries a check mark in the row's left margin.
                        Shape {
                            visible: slot.modelData.checked === true
                            x: 3
                            anchors.verticalCenter: parent.verticalCenter
                            width: 10
                            height: 8
                            Accessible.ignored: true
                            ShapePath {
                                strokeColor: Theme.ink
                                strokeWidth: 1.4
                                fillColor: "transparent"
                                capStyle: ShapePath.RoundCap
                                joinStyle: ShapePath.RoundJoin
                                startX: 1; startY: 4
                                PathLine { x: 4; y: 7 }
                                PathLine { x: 9; y: 1 }
                            }
                        }
                    }
                }
            }
        }
    }
}
