#pragma once

#include <QString>

#include <optional>

namespace kiv {

// How a take was started: from the main window, the menu-bar panel or the global shortcut.
enum class UsageHow { window, menubar, shortcut };

QString usageHowWord(UsageHow how);
std::optional<UsageHow> usageHowFromWord(const QString& word);

}  // namespace kiv
