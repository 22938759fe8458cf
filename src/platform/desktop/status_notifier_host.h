#pragma once

namespace kiv {

// Whether the session's tray speaks StatusNotifierItem (a host registered with the session bus's
// StatusNotifierWatcher), which is the kind of tray Qt then uses. Such hosts may offer only the item's
// exported menu; an X tray (XEmbed) always passes clicks to the item.
bool statusNotifierHostRegistered();

}  // namespace kiv
