#pragma once
// Waits for a condition by polling it; on the application's thread its events
// are handled between tries. Tests wait this way, never for a fixed time.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <chrono>
#include <functional>
#include <thread>

namespace qn::test {

// True as soon as `done` holds; false when `limit` passed first.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (const QCoreApplication* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace qn::test
