import QtQuick
import Kiv.Views

// A reading: the value in ink, and optionally "·" and a secondary part in grey, which is a link when
// `secondaryClicked` has a receiver wired through `secondaryActive`.
Row {
    id: root

    property string value
    property string secondary
    property string secondaryHelp
    property bool secondaryActive: false
    property string spoken
    readonly property textStyle textStyle: Theme.textStyle(20, 0, false, 24)
    signal secondaryClicked()

    spacing: 4.8

    StyledText {
        id: valueText
        width: Math.min(implicitWidth, Math.max(0, root.width > 0 ? root.width - (secondaryRow.visible ? secondaryRow.width + root.spacing : 0) : implicitWidth))
        text: root.value
        textStyle: root.textStyle
        color: Theme.ink
        elide: Text.ElideRight
        Accessible.ignored: false
        Accessible.role: Accessible.StaticText
        Accessible.name: root.spoken !== "" ? root.spoken : root.value
    }

    Row {
        id: secondaryRow
        visible: root.secondary !== ""
        spacing: root.spacing

        StyledText {
            text: qsTr("·")
            textStyle: root.textStyle
            color: Theme.grey
        }

        StyledText {
            visible: !root.secondaryActive
            text: root.secondary
            textStyle: root.textStyle
            color: Theme.grey
        }

        StateButton {
            id: link
            visible: root.secondaryActive
            text: root.secondary
            implicitWidth: linkText.implicitWidth
            implicitHeight: linkText.implicitHeight
            Accessible.name: root.secondaryHelp !== "" ? root.secondaryHelp : root.secondary
            onClicked: root.secondaryClicked()

            contentItem: Item {
                StyledText {
                    id: linkText
                    text: root.secondary
                    textStyle: root.textStyle
                    color: link.lit ? Theme.ink : Theme.grey
                }
                Rectangle {
                    y: parent.height - 1
                    width: parent.width
                    height: 1
                    color: Theme.ink
                    opacity: link.lit ? 1 : 0
                    EaseBehavior on opacity { ease: Theme.linkEase }
                }
            }

            Tip {
                anchors.fill: parent
                text: root.secondaryHelp
            }
        }
    }
}
