import QtQuick
import Kiv.Views

// The player pane with nothing selected and no take: a zero timer, the drop line and the empty
// baseline of a waveform.
Item {
    id: root

    readonly property var layout: Environment.mainLayout
    readonly property real leftEdge: MainWindowGeometry.emptyLeft(layout)
    readonly property int bars: MainWindowGeometry.emptyBarCount(layout)

    width: layout.size.width
    height: layout.size.height

    BigTimer {
        objectName: "emptyTimer"
        x: root.leftEdge - 3
        y: 114
        main: "0:00"
        fraction: ".0"
        mainColor: Theme.grey
        Accessible.ignored: true
    }
    StyledText {
        objectName: "dropLine"
        x: root.leftEdge
        y: 260
        text: "or drop an audio file."
        textStyle: Theme.textStyle(40, -0.015, false, 38)
        color: Theme.grey
    }
    // No bars yet: a quiet mark on each slot and the baseline along the bottom of its box.
    LiveWaveformView {
        objectName: "emptyWave"
        x: root.leftEdge
        y: 300
        count: root.bars
        stripHeight: root.layout.size.height - 356
        showsBaseline: true
        Accessible.ignored: true
    }
}
