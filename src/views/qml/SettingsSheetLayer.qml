import QtQuick
import Kiv.Views

// Over the whole main window while the settings are open: the scrim, whose click closes them, and the
// card in the middle, made anew each time. Both come in with a fade (the card also grows from 98.5 %,
// unless motion is reduced) and go at once. While closed the layer is empty and lets every event by.
Item {
    id: root

    property QtObject shortcut: null
    property QtObject counts: null
    readonly property var layout: Environment.mainLayout

    width: layout.size.width
    height: layout.size.height
    visible: AppModel.settingsOpen

    Loader {
        anchors.fill: parent
        active: AppModel.settingsOpen
        sourceComponent: Item {
            Rectangle {
                id: scrim
                objectName: "settingsScrim"
                anchors.fill: parent
                color: Theme.scrim
                opacity: 0
                Accessible.ignored: true
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    onClicked: AppModel.settingsOpen = false
                }
            }
            SettingsSheet {
                id: sheet
                objectName: "settingsSheet"
                anchors.centerIn: parent
                shortcut: root.shortcut
                counts: root.counts
                opacity: 0
                scale: root.Environment.reduceMotion ? 1 : 0.985
            }
            ParallelAnimation {
                running: true
                NumberAnimation {
                    target: scrim; property: "opacity"; to: 1
                    duration: Theme.popupEase.duration
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.popupEase.curve
                }
                NumberAnimation {
                    target: sheet; property: "opacity"; to: 1
                    duration: Theme.popupEase.duration
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.popupEase.curve
                }
                NumberAnimation {
                    target: sheet; property: "scale"; to: 1
                    duration: Theme.popupEase.duration
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.popupEase.curve
                }
            }
        }
    }
}
