#include "platform/CrashTest.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

// The sanitizers would turn these faults into their own reports; the point is the real signal.
#define QN_REAL_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

namespace qn {

CrashTest::Kind CrashTest::FromText(std::string_view text)
{
    if (text == "segv")
        return Kind::Segv;
    if (text == "abort")
        return Kind::Abort;
    if (text == "fpe")
        return Kind::Fpe;
    if (text == "ill")
        return Kind::Ill;
    if (text == "bus")
        return Kind::Bus;
    if (text == "trap")
        return Kind::Trap;
    return Kind::None;
}

CrashTest::Kind CrashTest::FromEnvironment()
{
    const char* value = std::getenv(kVariable);
    if (!value || !*value)
        return Kind::None;
    const Kind kind = FromText(value);
    return kind == Kind::Segv || kind == Kind::Abort || kind == Kind::Fpe ? kind : Kind::None;
}

void CrashTest::Crash(Kind kind)
{
    switch (kind) {
    case Kind::None: return;
    case Kind::Segv: WriteToBadAddress();
    case Kind::Abort: CallAbort();
    case Kind::Fpe: DivideByZero();
    case Kind::Ill: ExecuteInvalidInstruction();
    case Kind::Bus: TouchTruncatedMapping();
    case Kind::Trap: HitBreakpoint();
    }
}

QN_REAL_FAULT void CrashTest::WriteToBadAddress()
{
    // Read through a volatile so the compiler cannot prove the write bad and warn.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
    std::abort();
}

QN_REAL_FAULT void CrashTest::CallAbort()
{
    std::abort();
}

QN_REAL_FAULT void CrashTest::DivideByZero()
{
    // In assembly: the compiler may assume a divisor is never zero and drop the division.
#if defined(__x86_64__) || defined(__i386__)
    int zero = 0;
    int quotient = 1;
    __asm__ volatile("cltd\n\tidivl %1" : "+a"(quotient) : "r"(zero) : "edx", "cc");
#endif
    raise(SIGFPE);
    std::abort();
}

QN_REAL_FAULT void CrashTest::ExecuteInvalidInstruction()
{
    __builtin_trap();
}

QN_REAL_FAULT void CrashTest::TouchTruncatedMapping()
{
    // A page of a file that has no bytes behind it.
    char path[] = "/dev/shm/quillnote-crash-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        unlink(path);
        if (ftruncate(fd, 4096) == 0) {
            void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (page != MAP_FAILED && ftruncate(fd, 0) == 0)
                *static_cast<volatile char*>(page) = 1;
        }
    }
    std::abort();
}

QN_REAL_FAULT void CrashTest::HitBreakpoint()
{
    __asm__ volatile("int3");
    std::abort();
}

} // namespace qn
