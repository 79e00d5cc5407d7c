#pragma once
// The link states the main window runs and the scan dialog draws.
namespace qn {

enum LinkState : int {
    LinkIdle = 0,             // no session, or the session ended
    LinkConnecting = 1,       // first connection of a session under way
    LinkWaitingForPhone = 2,  // the room exists and the QR code is shown
    LinkReconnecting = 3,     // connecting again after a failure or a retry
    LinkFailed = 4,           // no room within 30 seconds; a click on the dialog retries
};

} // namespace qn
