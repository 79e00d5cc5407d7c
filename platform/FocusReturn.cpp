#include "platform/FocusReturn.h"

#include <QGuiApplication>

#include <X11/Xlib.h>

namespace qn {

namespace {

// The remembered window may be gone by the time the dialog closes: its
// BadWindow/BadMatch must not reach Xlib's default handler, which exits.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

} // namespace

struct FocusReturn::Impl {
    Display* display = nullptr;
    bool ownDisplay = false;
    Window window = None;
};

FocusReturn::FocusReturn() : impl_(std::make_unique<Impl>())
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Qt's own connection keeps our request in order behind its unmap of the
    // dialog; a separate one would race it.
    Display* display = nullptr;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        display = x11->display();
    if (!display) {
        display = XOpenDisplay(nullptr);
        impl_->ownDisplay = display != nullptr;
    }
    if (!display)
        return;
    impl_->display = display;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display))
        impl_->window = focus;
}

FocusReturn::~FocusReturn()
{
    Restore();
    if (impl_->ownDisplay)
        XCloseDisplay(impl_->display);
}

bool FocusReturn::Armed() const { return impl_->window != None; }

bool FocusReturn::Restore()
{
    if (!Armed())
        return false;
    Display* d = impl_->display;
    const Window target = impl_->window;
    impl_->window = None;
    XSync(d, False);
    auto* previous = XSetErrorHandler(IgnoreXError);
    XWindowAttributes attributes {};
    bool set = false;
    if (XGetWindowAttributes(d, target, &attributes) && attributes.map_state == IsViewable) {
        XSetInputFocus(d, target, RevertToParent, CurrentTime);
        XSync(d, False);
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        set = focus == target;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return set;
}

} // namespace qn
