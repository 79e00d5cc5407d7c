#pragma once
// Window messages of the phone link (fixed numbers shared by the main window,
// the session client, the scan dialog and the device-change pop-up).
#include <cstdint>

namespace qn {

// Posted by the session client from its network thread; wParam one of LINK_NOTIFY_*.
inline constexpr std::uint32_t UM_LINK_NOTIFY = 3122;
inline constexpr std::uintptr_t LINK_NOTIFY_CLOSED = 0;
inline constexpr std::uintptr_t LINK_NOTIFY_OPENED = 1;
inline constexpr std::uintptr_t LINK_NOTIFY_FAILED = 2;

// Device-change pop-up -> main window: dismiss the phone, show the code again.
inline constexpr std::uint32_t UM_LINK_CHANGE_DEVICE = 1789;
// Device-change pop-up -> main window: the pointer left the pop-up.
inline constexpr std::uint32_t UM_POPUP_AUTOHIDE = 1790;
// Scan dialog -> its owner: the user clicked the failed dialog to retry.
inline constexpr std::uint32_t UM_LINK_RETRY = 1791;

// Link states, one picture each in the scan dialog.
enum LinkState : int {
    LinkIdle = 0,
    LinkConnecting = 1,
    LinkWaitingForPhone = 2,
    LinkReconnecting = 3,
    LinkFailed = 4,
};

} // namespace qn
