#pragma once
// Private messages of the phone link between the link windows and the main window.
#include <cstdint>

namespace qn {

// Session client -> main window, posted from the network thread; wParam one of LINK_NOTIFY_*.
inline constexpr std::uint32_t UM_LINK_NOTIFY = 3122;
inline constexpr std::uintptr_t LINK_NOTIFY_CLOSED = 0;
inline constexpr std::uintptr_t LINK_NOTIFY_OPENED = 1;
inline constexpr std::uintptr_t LINK_NOTIFY_FAILED = 2;

// Device pop-up -> main window: dismiss the current phone and show the code again.
inline constexpr std::uint32_t UM_LINK_CHANGE_DEVICE = 1789;
// Device pop-up -> main window: the pointer left the pop-up.
inline constexpr std::uint32_t UM_POPUP_AUTOHIDE = 1790;
// Scan dialog -> main window: the user clicked the failed dialog to try again.
inline constexpr std::uint32_t UM_LINK_RETRY = 1791;

} // namespace qn
