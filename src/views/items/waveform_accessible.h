#pragma once

namespace kiv::WaveformAccessible {

// The accessible element of the waveform's strip, its trim handles and the zoom navigator. Qt Quick
// 6.4 gives an item a value text only when it is a text field, and sets a slider's value only by
// writing its `value` property. These elements need both: a screen reader reads the strip as
// "Waveform", "Kept 0:12.4 of 0:30.0", a handle as "Trim start, 0:02" with the value "0:02", and each
// adjustment of a handle's slider must be one step of the model, whatever value was asked for.
//
// An item that declares a `accessibleValue` text property and QML's `Accessible` gets this element in
// place of Qt Quick's own: its role, name, description and increase and decrease handlers stay those
// declared with `Accessible`; its value text is `accessibleValue`; it has no children; a slider's
// numbers are its `value`, `minimumValue`, `maximumValue` and `stepSize`, and setting a value runs
// the increase handler when the new value is above `value`, else the decrease handler.
//
// Installs the element's factory once. It must come before such an item is made: Qt asks for (and
// keeps) an item's element as soon as `Accessible` is attached to it.
void install();

}  // namespace kiv::WaveformAccessible
