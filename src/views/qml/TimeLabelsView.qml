import QtQuick
import Kiv.Views

// The row of time labels under the waveform, 17 points high, as the waveform's layout places them.
Item {
    id: root

    property WaveformLayout layout
    readonly property textStyle labelStyle: Theme.textStyle(14, 0, true, 17)

    width: layout ? layout.stripWidth : 0
    height: 17
    Accessible.ignored: true

    Repeater {
        // Keyed by the texts: labels that only move (a window resize) are kept, not made anew.
        model: root.layout ? root.layout.timeLabelTexts : []
        StyledText {
            required property int index
            // Read through the texts, so that a new layout moves a kept label (a comma expression's unused
            // operand is not kept as a dependency).
            readonly property var modelData: root.layout.timeLabelTexts !== null ? root.layout.timeLabelAt(index) : null
            readonly property real textWidth: UncutFont.textWidth(modelData.text, root.labelStyle)
            objectName: "timeLabel"
            x: modelData.x - (modelData.alignment === "center" ? textWidth / 2
                             : modelData.alignment === "trailing" ? textWidth : 0)
            width: textWidth
            text: modelData.text
            textStyle: root.labelStyle
            color: Theme.faint
        }
    }
}
