import QtQuick
import QtQuick.Templates as T

// The one mechanism of every button of the application: it hands its state to the drawing, and a
// disabled button is never hovered, pressed or focused. Controls bind their look to `stateHovered`,
// `statePressed`, `stateFocused` and `lit` (enabled and hovered or focused); the title is the
// accessibility name.
T.AbstractButton {
    id: control

    // A button held down has the pointer over it, whatever the last hover event said.
    readonly property bool stateHovered: (hovered || pressed) && enabled
    readonly property bool statePressed: down && enabled
    readonly property bool stateFocused: activeFocus && enabled
    readonly property bool lit: stateHovered || stateFocused

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: control.clicked()
}
