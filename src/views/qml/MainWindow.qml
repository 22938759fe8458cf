import QtQuick

Window {
    id: window
    title: "KIV Audio Recorder"
    width: 1200
    height: 760
    minimumWidth: 720
    visible: true
    color: "#141414"
}
