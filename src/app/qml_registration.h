#pragma once

namespace kiv {

class AppModel;

// Makes the model the singleton "AppModel" of the Kiv.Views module, so every view binds to it
// (`AppModel.selectedID`, `AppModel.history.undo()`). Call once, before loading any view.
void registerAppModelForQml(AppModel* model);

// The model's own object types and the enumerations views compare with (`PopupKind.Source`,
// `HandleKind.Start`, `AlertAnswer.Primary`); once per process, any number of calls.
void registerModelTypesForQml();

}  // namespace kiv
