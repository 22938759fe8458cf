#pragma once

#include <functional>

namespace kiv {

// What quitting needs of the application model. The application hands in the real model; tests their own.
class QuitModel {
public:
    virtual ~QuitModel() = default;

    virtual bool isRecording() const = 0;
    virtual bool hasExportsUnderWay() const = 0;
    // Stops and keeps the take under way, then calls `done` once it is finished or 20 s have passed.
    virtual void finishTakeBeforeQuit(std::function<void()> done) = 0;
    // Calls `done` once no export is under way any more.
    virtual void waitForExports(std::function<void()> done) = 0;
    // The last writes before the process ends: a rename in progress is committed, the undo toast
    // closed, due crops made final, library.json written at once (a failure is shown to the user
    // here, while the event loop still runs) and the "Deleted" folder emptied into the Trash.
    virtual void prepareToTerminate() = 0;
};

}  // namespace kiv
