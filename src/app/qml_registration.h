#pragma once

namespace kiv {

class AppModel;

// Makes the model the singleton "AppModel" of the Kiv.Views module, so every view binds to it
// (`AppModel.selectedID`, `AppModel.undo()`). Call once, before loading any view.
void registerAppModelForQml(AppModel* model);

}  // namespace kiv
