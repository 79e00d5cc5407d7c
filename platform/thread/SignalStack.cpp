/*
 * Gives the calling thread an alternate signal stack for the object's lifetime. The constructor
 * keeps an existing one that is large enough; otherwise it remembers that one, maps a fresh stack
 * with a guard page and installs it. The destructor reinstalls the remembered stack, or disables
 * the alternate stack, and unmaps only what it mapped.
 */
#include "platform/thread/SignalStack.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace qn {

SignalStack::SignalStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_size >= kMinBytes)
        return;
    if (!(current.ss_flags & SS_DISABLE)) {
        hadPrevious_ = true;
        previousBase_ = current.ss_sp;
        previousSize_ = current.ss_size;
        previousFlags_ = current.ss_flags & ~SS_ONSTACK;
    }
    const long page = sysconf(_SC_PAGESIZE);
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    // Four times the system minimum, but never under kMinBytes: with a 2048-byte minimum that is
    // 8192, so 65536 is used, then rounded up to whole pages.
    std::size_t bytes = std::max<std::size_t>(kMinBytes, minimum > 0 ? std::size_t(minimum) * 4 : 0);
    bytes = (bytes + std::size_t(page) - 1) / std::size_t(page) * std::size_t(page);
    // One guard page below the stack: an overflow of the handler faults instead of overwriting.
    void* memory = mmap(nullptr, bytes + std::size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    mprotect(memory, std::size_t(page), PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = bytes;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, bytes + std::size_t(page));
        return;
    }
    memory_ = memory;
    // bytes_ counts the guard page too, so the destructor unmaps the whole mapping starting at
    // memory_.
    bytes_ = bytes + std::size_t(page);
}

SignalStack::~SignalStack()
{
    if (!memory_)
        return;
    stack_t restore{};
    if (hadPrevious_) {
        restore.ss_sp = previousBase_;
        restore.ss_size = previousSize_;
        restore.ss_flags = previousFlags_;
    } else {
        restore.ss_flags = SS_DISABLE;
    }
    if (sigaltstack(&restore, nullptr) == 0)
        munmap(memory_, bytes_);
    // Still in use (a handler runs on it): leave it mapped rather than pull it away.
}

} // namespace qn
