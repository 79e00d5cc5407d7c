#pragma once
// Timer ids and periods of the phone link, kept by the main window
// (ids fixed; 38184 is in the range and unused).

namespace qn {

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

} // namespace qn
