/*
 * Watches the X11 event stream for the destruction of a native window that still belongs to one of
 * the application's visible top-level windows, and reports that window to a handler. Install
 * creates the single filter on first use and afterwards only swaps the handler. nativeEventFilter
 * queues the handler call, and Forget lets the handler drop the dead native window.
 */
#include "platform/ForeignWindowLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <xcb/xcb.h>

namespace qn {

void ForeignWindowLoss::Install(Handler handler)
{
    // The static initialiser runs once, so the filter is installed on the application object only
    // on the first call; that object must already exist by then.
    static ForeignWindowLoss* filter = [] {
        auto* f = new ForeignWindowLoss;  // lives as long as the process
        QCoreApplication::instance()->installNativeEventFilter(f);
        return f;
    }();
    filter->handler_ = std::move(handler);
}

void ForeignWindowLoss::Forget(QWindow* lost)
{
    if (lost && lost->handle())
        lost->destroy();
}

bool ForeignWindowLoss::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !handler_)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit of response_type marks events sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    // The destruction is also reported to the parent window; only the copy reported on the
    // destroyed window itself is handled, so each loss gives one call.
    if (destroyed->event != destroyed->window)
        return false;
    // Our own destruction of a window removes it from the list before the notice comes.
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle() && window->winId() == destroyed->window && window->isVisible()) {
            QPointer<QWindow> lost(window);
            // The call is deferred to the event loop instead of being made inside native event
            // processing. QPointer becomes null if the window is deleted first, and the filter is
            // never deleted, so capturing this holds.
            QTimer::singleShot(0, QCoreApplication::instance(), [this, lost] {
                if (lost && handler_)
                    handler_(lost);
            });
            break;
        }
    }
    // Returning false lets the toolkit process the event as usual.
    return false;
}

} // namespace qn
