/*
 * Sends a Ctrl+V key sequence to the focused X11 window through the XTest extension on a separate
 * Xlib connection. Every failure along the way becomes a Result value that Describe turns into
 * text for logging.
 */
#include "platform/PasteSender.h"

#include <QGuiApplication>
#include <QString>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace qn {

bool PasteSender::Available()
{
    // Only Qt's xcb platform means an X server is there to receive the synthetic keys.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

PasteSender::Result PasteSender::SendCtrlV()
{
    if (!Available())
        return Result::NotX11;
    // Our own connection: XTest needs an Xlib display, Qt's is xcb.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return Result::NoDisplay;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Keysyms are mapped through the server's current keyboard map; 0 means no key produces that
    // keysym.
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    Result result = Result::Sent;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        result = Result::NoXTest;
    } else if (control == 0 || v == 0) {
        result = Result::NoKeys;
    } else {
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, v, True, CurrentTime);
        XTestFakeKeyEvent(display, v, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        // XSync waits until the server has processed the four events, so closing the display
        // cannot drop them.
        XSync(display, False);
    }
    // The connection is closed on every path once it has been opened.
    XCloseDisplay(display);
    return result;
}

const char* PasteSender::Describe(Result result)
{
    switch (result) {
    case Result::Sent: return "sent";
    case Result::NotX11: return "the platform is not X11, only the copy happened";
    case Result::NoDisplay: return "the X display cannot be opened";
    case Result::NoXTest: return "the X server has no XTest extension";
    case Result::NoKeys: return "the keyboard map has no Control_L or v";
    }
    // Reached only for a value outside the enumeration.
    return "unknown";
}

} // namespace qn
