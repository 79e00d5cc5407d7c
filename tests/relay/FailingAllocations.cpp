/*
 * Replaces the test program's global operator new and delete so one allocation can be made to fail
 * on purpose. Arm stores a minimum size and the arming thread. The first allocation of at least
 * that size on any other thread clears the setting by compare-exchange and throws std::bad_alloc,
 * so exactly one allocation fails even when threads race for it. Every other allocation goes to
 * malloc and free.
 */
#include "relay/FailingAllocations.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace qn::test {

namespace {

std::atomic<std::size_t> g_minBytes{0};  // 0: disarmed
std::atomic<bool> g_fired{false};
std::thread::id g_armedBy;

bool FailsNow(std::size_t bytes)
{
    std::size_t armed = g_minBytes.load(std::memory_order_acquire);
    if (armed == 0 || bytes < armed || std::this_thread::get_id() == g_armedBy)
        return false;
    if (!g_minBytes.compare_exchange_strong(armed, 0))
        return false;
    g_fired = true;
    return true;
}

} // namespace

void FailingAllocations::Arm(std::size_t minBytes)
{
    g_fired = false;
    g_armedBy = std::this_thread::get_id();
    g_minBytes.store(minBytes, std::memory_order_release);
}

void FailingAllocations::Disarm()
{
    g_minBytes = 0;
}

bool FailingAllocations::Fired()
{
    return g_fired;
}

} // namespace qn::test

void* operator new(std::size_t bytes)
{
    if (qn::test::FailsNow(bytes))
        throw std::bad_alloc();
    if (void* p = std::malloc(bytes ? bytes : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
