#pragma once
// Pastes into whatever window has the keyboard focus by synthesising Ctrl+V.
// On X11 the keys go through the XTest extension; elsewhere (Wayland, offscreen)
// nothing is sent and the caller logs why.

namespace qn {

class PasteSender {
public:
    enum class Result {
        Sent,
        NotX11,      // the Qt platform is not xcb: nobody to send keys to
        NoDisplay,   // the X display could not be opened
        NoXTest,     // the X server lacks the XTest extension
        NoKeys,      // the keyboard map has no Control_L or v
    };

    // Control_L down, v down, v up, Control_L up, synced with the X server.
    static Result SendCtrlV();

    // True when the running Qt platform can synthesise keys for other clients.
    static bool Available();

    // A short English reason for log lines.
    static const char* Describe(Result result);
};

} // namespace qn
