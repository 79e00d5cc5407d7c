#include "platform/MessagePort.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace qn {
namespace {

const QEvent::Type kMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    MessageEvent(std::uint32_t m, WPARAM w, LPARAM l) : QEvent(kMessageEventType), msg(m), wParam(w), lParam(l) {}
    std::uint32_t msg;
    WPARAM wParam;
    LPARAM lParam;
};

} // namespace

MessagePort::MessagePort(Handler handler, QObject* parent) : QObject(parent), handler_(std::move(handler)) {}

void MessagePort::Post(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    QCoreApplication::postEvent(this, new MessageEvent(msg, wParam, lParam));
}

LRESULT MessagePort::Send(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    if (QThread::currentThread() == thread())
        return handler_ ? handler_(msg, wParam, lParam) : 0;
    LRESULT result = 0;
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
        return true;
    }
    return QObject::event(e);
}

} // namespace qn
