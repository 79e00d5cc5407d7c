#pragma once
// Every thread the program starts runs with an alternate signal stack, so that
// the crash handler still runs when the thread's own stack is used up.
//
//   std::thread t = qn::StartThread([] { ... });     // the usual way
//   std::jthread t([] { qn::SignalStack stack; ... }); // where a wrapper does not fit
#include <cstddef>
#include <thread>
#include <utility>

namespace qn {

class SignalStack {
public:
    static constexpr std::size_t kMinBytes = 64 * 1024;

    // Installs a stack for the calling thread unless one of at least
    // kMinBytes is installed already.
    SignalStack();
    // Puts back what was there and frees the stack.
    ~SignalStack();
    SignalStack(const SignalStack&) = delete;
    SignalStack& operator=(const SignalStack&) = delete;

    bool Installed() const { return memory_ != nullptr; }

private:
    void* memory_ = nullptr;
    std::size_t bytes_ = 0;
    bool hadPrevious_ = false;
    void* previousBase_ = nullptr;
    std::size_t previousSize_ = 0;
    int previousFlags_ = 0;
};

// std::thread whose body runs with a SignalStack.
template <typename F, typename... Args>
std::thread StartThread(F&& f, Args&&... args)
{
    return std::thread(
        [](auto&& body, auto&&... bodyArgs) {
            SignalStack stack;
            std::forward<decltype(body)>(body)(std::forward<decltype(bodyArgs)>(bodyArgs)...);
        },
        std::forward<F>(f), std::forward<Args>(args)...);
}

} // namespace qn
