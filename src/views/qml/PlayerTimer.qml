import QtQuick
import Kiv.Views

// The large timer above the waveform: the playhead while the clip plays, the kept length otherwise.
// Its parts come worked out (main "1:05", fraction ".3"); it is hidden from accessibility.
BigTimer {
    objectName: "playerTimer"
    mainColor: Theme.ink
    Accessible.ignored: true
}
