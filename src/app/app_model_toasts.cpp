#include "app/app_model.h"

#include <chrono>

namespace kiv {
namespace {

using namespace std::chrono_literals;

constexpr auto noteTime = 5s;
constexpr auto noteAfterHover = 2500ms;
constexpr auto landedMarkTime = 700ms;
constexpr auto justAddedMarkTime = 600ms;

}  // namespace

void AppModel::showNote(const ToastNote& note) {
    setNote(note);
    scheduleNoteDismiss(noteTime);
}

void AppModel::scheduleNoteDismiss(Clock::Duration delay) {
    cancelTask(noteTask);
    noteTask = after(delay, [this] {
        noteTask.reset();
        setNote(std::nullopt);
    });
}

void AppModel::noteHover(bool inside) {
    if (!note_) return;
    if (inside) cancelTask(noteTask);
    else scheduleNoteDismiss(noteAfterHover);
}

void AppModel::closeNote() {
    cancelTask(noteTask);
    setNote(std::nullopt);
}

// A cancelled mark timer leaves the mark alone: a newer clip owns it and has its own timer.
void AppModel::clearLandedLater() {
    cancelTask(justAddedTask);
    justAddedTask = after(landedMarkTime, [this] {
        justAddedTask.reset();
        setLandedID(std::nullopt);
    });
}

void AppModel::clearJustAddedLater() {
    after(justAddedMarkTime, [this] { setJustAddedID(std::nullopt); });
}

}  // namespace kiv
