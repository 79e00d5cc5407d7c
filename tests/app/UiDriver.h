#pragma once
// Drives widgets that run nested modal loops: the test body runs on a worker
// thread and reaches the UI thread only through Call(), which runs a function
// on the UI thread and waits for it. The UI thread meanwhile runs its event
// loop, or whichever modal loop the program has entered.
#include <QCoreApplication>
#include <QEventLoop>
#include "support/WaitUntil.h"
#include <QMetaObject>

#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

namespace qn::test {

class UiDriver {
public:
    // Runs `body` on a worker thread while this (UI) thread spins its event loop.
    // `cleanup` runs on the UI thread after the body, so that
    // no modal loop is left open when the outer loop is asked to end.
    static void Run(const std::function<void(UiDriver&)>& body, const std::function<void()>& cleanup = {})
    {
        UiDriver driver;
        QEventLoop loop;
        std::thread worker([&] {
            body(driver);
            if (cleanup)
                driver.Call(cleanup);
            QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        });
        loop.exec();
        worker.join();
    }

    template <class F>
    auto Call(F f) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(qApp, [&] { f(); }, Qt::BlockingQueuedConnection);
        } else {
            R result{};
            QMetaObject::invokeMethod(qApp, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    // Polls a condition evaluated on the UI thread.
    bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return test::WaitUntil([&] { return Call(condition); }, limit);
    }
};

} // namespace qn::test
