#pragma once
// Private messages of sharing between the share icon, the share menu, the
// preview, the upload worker and the main window.
#include <cstdint>

namespace qn {

// Share icon -> preview, posted; wParam the icon's id.
inline constexpr std::uint32_t UM_SHARE_ICON_HOVER = 1828;
inline constexpr std::uint32_t UM_SHARE_ICON_LEAVE = 1830;
// Upload worker -> main window, sent (the worker waits): the transfer has ended.
inline constexpr std::uint32_t UM_UPLOAD_FINISHED = 1903;
// Upload worker -> main window, sent; wParam a NUL-terminated UTF-8 text valid during the call.
inline constexpr std::uint32_t UM_SHOW_WEIXIN = 1913;
// Share menu -> its owner, posted: the mouse left the menu (wParam 0) / an entry was clicked (wParam its id).
inline constexpr std::uint32_t UM_SHARE_MENU_LEFT = 3021;
inline constexpr std::uint32_t UM_SHARE_MENU_PICK = 3022;

} // namespace qn
