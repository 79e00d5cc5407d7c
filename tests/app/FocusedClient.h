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
    // Returns once the window manager and the program that owns `window` have
    // handled every event the server sent them before the call (one round trip
    // through each), so any focus change they were about to make is made.
    // False when one of them does not answer within the time limit.
    bool Settle(unsigned long window, int limitMs = 20000);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace qn
