#pragma once
// Every private window message and every timer id of the program, with what
// each message carries (see MessagePort.h for how payloads travel). Numbers are
// fixed: other builds and processes of the program use the same ones. A new
// message or timer is added here, never in the header of the window that
// handles it.
#include "platform/MessagePort.h"

#include <cstdint>
#include <string>
#include <vector>

// The glyph model's types (letter/InkStroke.h), named here so that the
// registry can say what the canvas sends.
struct InkPoint;
using InkStroke = std::vector<InkPoint>;
using InkStrokeList = std::vector<InkStroke>;

namespace qn {

// ---- messages ----------------------------------------------------------------
// Sent: the handler runs before Send returns (a blocking call from another
// thread). Posted: queued, safe from any thread.

// Second process started with --quit -> main window; sent.
inline constexpr MessageId<> UM_QUIT_INSTANCE{22626};

// Writing canvas -> main window; sent: the character to add to the letter.
inline constexpr MessageId<InkStrokeList> UM_GLYPH_COMMIT{1246};

// Layout, paper and input-mode icons -> main window; posted: the icon's command id.
inline constexpr MessageId<int> UM_STATEICON_CLICK{1224};
// Input-mode icons -> main window: the pointer came over / left the icon (command id).
inline constexpr MessageId<int> UM_STATEICON_HOVER{1824};
inline constexpr MessageId<int> UM_STATEICON_LEAVE{1826};

// Paper panel -> main window; posted: the paper list index that is now current.
inline constexpr MessageId<int> WM_PAPER_SELECTED{1226};
// Paper panel -> main window; posted: the pointer left the panel.
inline constexpr MessageId<> WM_PAPER_PANEL_LEAVE{1227};

// Device pop-up -> main window: dismiss the current phone and show the code again.
inline constexpr MessageId<> UM_LINK_CHANGE_DEVICE{1789};
// Device pop-up -> main window: the pointer left the pop-up.
inline constexpr MessageId<> UM_POPUP_AUTOHIDE{1790};
// Scan dialog -> main window: the user clicked the failed dialog to try again.
inline constexpr MessageId<> UM_LINK_RETRY{1791};

// Session client -> main window, posted from the network thread: what happened,
// and the serial the window gave the client, so that an earlier client's late
// notifications can be told apart.
enum LinkNotifyCode : std::uintptr_t {
    LINK_NOTIFY_CLOSED = 0,
    LINK_NOTIFY_OPENED = 1,
    LINK_NOTIFY_FAILED = 2,
};
inline constexpr MessageId<LinkNotifyCode, std::uintptr_t> UM_LINK_NOTIFY{3122};

// Share icon -> preview; posted: the pointer came over / left the share icon (the icon's id).
inline constexpr MessageId<int> UM_SHARE_ICON_HOVER{1828};
inline constexpr MessageId<int> UM_SHARE_ICON_LEAVE{1830};
// Share menu -> preview: the pointer left the menu / a target was picked (its command id).
inline constexpr MessageId<> UM_SHARE_MENU_LEFT{3021};
inline constexpr MessageId<int> UM_SHARE_MENU_PICK{3022};

// Upload worker -> main window; sent: the transfer has ended.
inline constexpr MessageId<> UM_UPLOAD_FINISHED{1903};
// Upload worker -> main window; sent: show the WeChat dialog for this text.
inline constexpr MessageId<std::string> UM_SHOW_WEIXIN{1913};

// Trackbar -> import dialog; posted: the slider position, rounded.
inline constexpr MessageId<int> WM_TRACKBAR_CHANGED{3147};

// IME message centre (host/CWinMsgCenter.h) -> its users, on the centre's
// thread: a copy-data message from another process (lParam: const
// WinMsgCopyData*, valid during the call). Send requests (3257 in the IME)
// reach the centre's thread through its own queue, not as a message.
inline constexpr MessageId<> UM_WINMSG_COPYDATA{3259};

// ---- timers ------------------------------------------------------------------
// Ids are per window; periods in milliseconds.

// Writing canvas: commit the character 1.2 s after the last stroke.
inline constexpr int TIMER_CANVAS_COMMIT = 777;
inline constexpr int TIMER_CANVAS_COMMIT_MS = 1200;

// Main window, the phone link (38184 is in the range and unused).
inline constexpr int TIMER_LINK_POLL = 38183;
inline constexpr int TIMER_LINK_POLL_MS = 100;
inline constexpr int TIMER_LINK_UNUSED = 38184;
inline constexpr int TIMER_GUEST_IDLE = 38185;
inline constexpr int TIMER_GUEST_IDLE_MS = 900000;
inline constexpr int TIMER_SESSION_EXPIRE = 38186;
inline constexpr int TIMER_SESSION_EXPIRE_MS = 3600000;       // room without a phone: 1 h
inline constexpr int TIMER_SESSION_EXPIRE_IDLE_MS = 2700000;  // after an idle phone was dropped: 45 min
inline constexpr int TIMER_CONNECT_WATCHDOG = 38187;
inline constexpr int TIMER_CONNECT_WATCHDOG_MS = 30000;
inline constexpr int TIMER_LINK_FIRST = TIMER_LINK_POLL;
inline constexpr int TIMER_LINK_LAST = TIMER_CONNECT_WATCHDOG;

// Scan dialog: the spinner's next frame.
inline constexpr int TIMER_SCAN_SPINNER = 1;
inline constexpr int TIMER_SCAN_SPINNER_MS = 100;

// Direct-UI lord in layered mode: one repaint of the whole window.
inline constexpr int TIMER_LAYERED_PAINT = 399;
inline constexpr int TIMER_LAYERED_PAINT_MS = 10;

// Loading animation: the next frame (the owner sets the period).
inline constexpr int TIMER_LOADING = 2375;

} // namespace qn
