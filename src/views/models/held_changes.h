#pragma once

namespace kiv {

// The changes of a popup's rows while the popup is closed: held, and told once when it opens, so a
// closed popup does not rebuild its rows for every change of the clips.
class HeldChanges {
public:
    // Whether a change is to be told now; while closed it is held instead.
    bool tell() {
        if (open_) return true;
        held_ = true;
        return false;
    }
    // Opens or closes; true when held changes are to be told now.
    bool setOpen(bool open) {
        open_ = open;
        const bool release = open && held_;
        if (open) held_ = false;
        return release;
    }
    bool open() const { return open_; }

private:
    bool open_ = true;
    bool held_ = false;
};

}  // namespace kiv
