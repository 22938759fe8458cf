#pragma once

namespace kiv {

// The window that shows the update window model, as the driver needs it. The view layer makes the
// window the first time `show` is called and keeps it for the rest of the run.
class UpdateWindowHost {
public:
    virtual ~UpdateWindowHost() = default;
    // Makes the window when there is none, centres it when it is not on the screen, makes it the key
    // window in front and, when asked, activates the application.
    virtual void show(bool activateApplication) = 0;
    // When the window exists: makes it key and in front. Activates the application in any case.
    virtual void bringToFront() = 0;
    // Takes the window off the screen when it exists.
    virtual void orderOut() = 0;
};

}  // namespace kiv
