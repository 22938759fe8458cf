#pragma once

namespace kiv {

// Opens the desktop's sound settings (GNOME's sound panel, else pavucontrol); false when neither is
// installed or neither starts. There is no capture permission to grant here; this is where the
// user chooses what plays and where.
bool openSoundSettings();

}  // namespace kiv
