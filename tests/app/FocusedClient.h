#pragma once
// A plain X client that holds the keyboard focus, as the user's editor would.
// Xlib stays in the .cpp: its macros clash with GoogleTest and Qt.
#include <memory>

namespace qn {

class FocusedClient {
public:
    FocusedClient();
    ~FocusedClient();
    bool Ok() const;
    // Maps the window, waits until it is viewable and gives it the focus.
    bool TakeFocus();
    bool HasFocus() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qn
