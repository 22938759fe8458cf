import QtQuick
import Kiv.Views

// The first-run window: a fixed 496 × 644 frameless window on paper, with its own window buttons and
// a top row that moves it; its view shows the first-run model's step.
Window {
    id: window

    // The first-run model.
    property QtObject firstRun: null

    title: "KIV Audio Recorder"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 496
    height: 644
    minimumWidth: 496
    minimumHeight: 644
    maximumWidth: 496
    maximumHeight: 644
    color: Theme.paper

    Environment.reduceMotion: ReduceMotionReader.system
    // The bars rest once the first run is over, and while the window cannot be seen.
    Environment.windowVisible: chrome.windowVisible && (firstRun === null || firstRun.isActive)

    WindowChrome { id: chrome; objectName: "windowChrome" }

    Item {
        objectName: "topRow"
        width: window.width
        height: 72

        WindowMoveArea { anchors.fill: parent }
    }

    FirstRunView {
        objectName: "firstRunView"
        model: window.firstRun
    }

    WindowButtons {
        objectName: "windowButtons"
        host: window
    }
}
