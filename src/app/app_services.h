#pragma once

#include "audio/clip_player.h"
#include "library/export/export_cache.h"
#include "library/import/file_import.h"

#include <functional>

namespace kiv {

class AlertPresenter;
class Clock;
class FileManager;
class FilePanels;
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
    FilePanels* panels = nullptr;        // save and folder panels; QFileDialog's when none
    FileManager* fileManager = nullptr;  // shows files in the file manager; the session bus's when none
    std::function<bool()> primaryButtonDown;  // the mouse's primary button; the GUI's state when none
    FileImport::FreeSpace freeSpace;     // room on the library's volume for imports; the volume's when none
    ExportCache::RenderStarter startRender;  // where background renders run; the shared pool when none
};

}  // namespace kiv
