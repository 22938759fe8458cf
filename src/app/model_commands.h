#pragma once

#include "app/app_commands.h"
#include "app/key_router.h"

namespace kiv {

class AppModel;
class FirstRunModel;

// What the window keys and the menus read of the model and do to it.
namespace ModelCommands {

KeyRouter::State routerState(const AppModel& model);
void perform(AppModel& model, KeyRouter::Action action);

AppCommands::State commandState(const AppModel& model, const FirstRunModel& firstRun);
// The model's side of a command; quitting and the update check are the application's.
void run(AppModel& model, AppCommands::Command command);

}  // namespace ModelCommands
}  // namespace kiv
