#include "FocusedClient.h"

#include <QElapsedTimer>
#include <QThread>
#include <X11/Xlib.h>

namespace qn {

struct FocusedClient::Impl {
    Display* display = nullptr;
    Window window = 0;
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
    XSync(d, False);
}

FocusedClient::~FocusedClient()
{
    if (impl_->display) {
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
