#pragma once
// Timer ids and periods of the phone link, kept by the main window.
constexpr int TIMER_LINK_POLL = 38183;
constexpr int TIMER_LINK_POLL_MS = 100;
constexpr int TIMER_GUEST_IDLE = 38185;
constexpr int TIMER_GUEST_IDLE_MS = 900000;
constexpr int TIMER_SESSION_EXPIRE = 38186;
constexpr int TIMER_CONNECT_WATCHDOG = 38187;
