#pragma once
// Numbered window messages (number, wParam, lParam) between the program's
// windows and threads. A window owns a MessagePort; posting queues the message
// on the port's thread, sending runs the handler and returns its result.
#include <QObject>
#include <cstdint>
#include <functional>

namespace qn {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

class MessagePort : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LRESULT(std::uint32_t msg, WPARAM wParam, LPARAM lParam)>;

    explicit MessagePort(Handler handler, QObject* parent = nullptr);

    // Queues the message; safe from any thread.
    void Post(std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Direct call on the port's own thread; from any other thread it blocks
    // until the port's thread has handled the message.
    LRESULT Send(std::uint32_t msg, WPARAM wParam = 0, LPARAM lParam = 0);

protected:
    bool event(QEvent* e) override;

private:
    Handler handler_;
};

} // namespace qn
