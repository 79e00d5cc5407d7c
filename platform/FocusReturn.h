#pragma once
// Gives the keyboard focus back to the application the user types in after one
// of our dialogs (colour, save) took it: created before the dialog opens, it
// remembers the focused window; Restore() (or the destructor) sets the focus
// back there if that window still exists and is shown. X11 only; elsewhere it
// does nothing.
#include <memory>

namespace qn {

class FocusReturn {
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

    // Whether a window to return to was recorded.
    bool Armed() const;
    // Returns the focus now (once); true when it was set.
    bool Restore();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qn
