#include "FocusedClient.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xlib.h>
#include <functional>
#include <poll.h>

namespace qn {

struct FocusedClient::Impl {
    Display* display = nullptr;
    Window window = 0;
    Window marker = 0; // never mapped: the window manager's answers land on it
    long pings = 0;

    void Send(Window about, Atom type, long l0, long l1, long l2, Window to)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = about;
        e.xclient.message_type = type;
        e.xclient.format = 32;
        e.xclient.data.l[0] = l0;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        const long mask = to == DefaultRootWindow(display) ? SubstructureNotifyMask | SubstructureRedirectMask : NoEventMask;
        XSendEvent(display, to, False, mask, &e);
        XFlush(display);
    }

    // Reads events until one satisfies `match` or the time is up.
    bool WaitForEvent(const std::function<bool(const XEvent&)>& match, QElapsedTimer& clock, int limitMs)
    {
        for (;;) {
            while (XPending(display)) {
                XEvent e;
                XNextEvent(display, &e);
                if (match(e))
                    return true;
            }
            const int left = limitMs - static_cast<int>(clock.elapsed());
            if (left <= 0)
                return false;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, left);
        }
    }
};

FocusedClient::FocusedClient() : impl_(std::make_unique<Impl>())
{
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display)
        return;
    Display* d = impl_->display;
    impl_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 20, 20, 200, 100, 0, 0, 0xFFFFFF);
    XStoreName(d, impl_->window, "quillnote-focus-client");
    XSelectInput(d, impl_->window, KeyPressMask);
    XMapRaised(d, impl_->window);
    impl_->marker = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, impl_->marker, PropertyChangeMask);
    // Answers to pings come to the root window (Qt sends them with StructureNotifyMask).
    XSelectInput(d, DefaultRootWindow(d), StructureNotifyMask);
    XSync(d, False);
}

FocusedClient::~FocusedClient()
{
    if (impl_->display) {
        XDestroyWindow(impl_->display, impl_->marker);
        XDestroyWindow(impl_->display, impl_->window);
        XCloseDisplay(impl_->display);
    }
}

bool FocusedClient::Ok() const { return impl_->display != nullptr; }

bool FocusedClient::TakeFocus()
{
    Display* d = impl_->display;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        XWindowAttributes a;
        XGetWindowAttributes(d, impl_->window, &a);
        if (a.map_state == IsViewable) {
            XSetInputFocus(d, impl_->window, RevertToParent, CurrentTime);
            XSync(d, False);
            if (HasFocus())
                return true;
        }
        QThread::msleep(25);
    }
    return false;
}

bool FocusedClient::HasFocus() const
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(impl_->display, &focus, &revert);
    return focus == impl_->window;
}

} // namespace qn

namespace qn {

bool FocusedClient::Settle(unsigned long window, int limitMs)
{
    Display* d = impl_->display;
    const Window root = DefaultRootWindow(d);
    QElapsedTimer clock;
    clock.start();

    // The window manager handles its events in order: when it has answered a
    // frame-extents request sent now, it has handled the click before it and let
    // the click through to the program.
    const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    impl_->Send(impl_->marker, request, 0, 0, 0, root);
    if (!impl_->WaitForEvent([&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == impl_->marker && e.xproperty.atom == extents;
        }, clock, limitMs))
        return false;

    // The program answers a ping while it reads its X events and acts on input
    // after that: the second answer comes after what the click made it do.
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    for (int round = 0; round < 2; ++round) {
        const long serial = ++impl_->pings;
        impl_->Send(window, protocols, static_cast<long>(ping), serial, static_cast<long>(window), window);
        if (!impl_->WaitForEvent([&](const XEvent& e) {
                return e.type == ClientMessage && e.xclient.window == root && e.xclient.message_type == protocols &&
                       static_cast<Atom>(e.xclient.data.l[0]) == ping && e.xclient.data.l[1] == serial;
            }, clock, limitMs))
            return false;
    }
    return true;
}

} // namespace qn
