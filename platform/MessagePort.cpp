/*
 * Carries numbered messages to one handler on the port's thread. Posting wraps the two words and
 * any owned payload in a Qt event queued to the port, and event() later hands them to the handler.
 * Sending calls the handler directly on the port's thread, or blocks another thread until the
 * port's thread has run it.
 */
#include "platform/MessagePort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace qn {
namespace {

// Registered once at static initialisation, so the number cannot clash with any other event type
// in the program.
const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(std::uint32_t m, WPARAM w, LPARAM l, std::shared_ptr<const void> o)
        : QEvent(kMessageEventType), msg(m), wParam(w), lParam(l), owned(std::move(o))
    {
    }
    std::uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;
    // The posted object wParam points at; freed with the event, handled or not.
    std::shared_ptr<const void> owned;
};

} // namespace

MessagePort::MessagePort(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void MessagePort::PostWords(std::uint32_t msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<const void> owned)
{
    QCoreApplication::postEvent(this, new MessageEvent(msg, wParam, lParam, std::move(owned)));
}

LRESULT MessagePort::SendWords(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == thread())
        return handler_ ? handler_(msg, wParam, lParam) : 0;
    LRESULT result = 0;
    // Capturing locals by reference holds because the blocking connection keeps this thread
    // waiting until the lambda has run.
    QMetaObject::invokeMethod(
        this, [&] { result = handler_ ? handler_(msg, wParam, lParam) : 0; }, Qt::BlockingQueuedConnection);
    return result;
}

bool MessagePort::event(QEvent* e)
{
    if (e->type() == kMessageEventType) {
        auto* m = static_cast<MessageEvent*>(e);
        if (handler_)
            handler_(m->msg, m->wParam, m->lParam);
        // The event counts as handled even without a handler; Qt deletes it afterwards, which
        // releases the owned payload.
        return true;
    }
    return QObject::event(e);
}

} // namespace qn
