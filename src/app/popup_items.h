#pragma once

namespace kiv {

// The items of the popups whose rows the keyboard walks, in their keyboard order.
namespace SharePopup {
enum class Item { airDrop, mail, messages, notes, showInFinder };
inline constexpr int itemCount = 5;
}  // namespace SharePopup

namespace ExportPopup {
enum class Item { copyAudio, saveAudio, saveMIDI, saveBoth };
inline constexpr int itemCount = 4;
}  // namespace ExportPopup

enum class RowMenuItem { rename, showInFinder, exportClip, copy, deleteClip };
inline constexpr int rowMenuItemCount = 5;

}  // namespace kiv
