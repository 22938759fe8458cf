#pragma once

#include "audio/clip_player.h"

namespace kiv {

class AlertPresenter;
class Clock;
class Pasteboard;
class UserDefaults;

// What the model is given from outside: the program hands in the real ones, tests their own.
// Each pointer must outlive the model.
struct AppServices {
    Clock* clock = nullptr;              // timers, dates; the system clock when none
    UserDefaults* defaults = nullptr;    // the settings; the program's store when none
    AlertPresenter* alerts = nullptr;    // every alert and question; required
    Pasteboard* pasteboard = nullptr;    // the general pasteboard; required
    ClipPlayer::EngineFactory playerEngine;  // the clip player's output; the sound server's when none
};

}  // namespace kiv
