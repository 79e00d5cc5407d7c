#include "platform/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace qn {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

struct sigaction g_previous[kSignalCount];
std::atomic<CrashSignals::Filter> g_filter{nullptr};
std::atomic<bool> g_installed{false};
std::atomic<bool> g_disabled{false};
std::atomic<pid_t> g_crashingThread{0};

int IndexOf(int signal)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return i;
    return -1;
}

pid_t ThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

#if defined(__x86_64__)
constexpr int kIp = REG_RIP;
constexpr int kFp = REG_RBP;
constexpr int kSp = REG_RSP;
#else
constexpr int kIp = 0, kFp = 0, kSp = 0;
#endif

// One general register of a crash context; 0 on machines whose registers are not recorded.
std::uintptr_t Register([[maybe_unused]] const void* ucontext, [[maybe_unused]] int index)
{
#if defined(__x86_64__)
    if (ucontext)
        return static_cast<std::uintptr_t>(static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[index]);
#endif
    return 0;
}

void SetDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void OnCrashSignal(int signal, siginfo_t* info, void* ucontext)
{
    const int savedErrno = errno;
    const pid_t self = ThreadId();
    pid_t expected = 0;
    if (!g_crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            // Crashed again inside the handler: end at once.
            SetDefault(signal);
            syscall(SYS_tgkill, getpid(), self, signal);
            errno = savedErrno;
            return;
        }
        // Another thread is reporting; the process ends when it is done.
        for (;;) {
            struct timespec pause {1, 0};
            nanosleep(&pause, nullptr);
        }
    }

    bool reported = false;
    const CrashSignals::Filter filter = g_filter.load();
    if (!g_disabled.load() && filter)
        reported = filter(CrashSignals::Crash{signal, info, ucontext, self});

    const int index = IndexOf(signal);
    if (reported || index < 0)
        SetDefault(signal);
    else
        sigaction(signal, &g_previous[index], nullptr);
    // A fault repeats when the instruction runs again; a sent signal has to be sent again.
    if (info->si_code <= 0 || signal == SIGABRT)
        syscall(SYS_tgkill, getpid(), self, signal);
    if (!reported)
        g_crashingThread.store(0);  // an earlier handler may recover; later crashes are reported again
    errno = savedErrno;
}

} // namespace

bool CrashSignals::Install(Filter filter)
{
    g_filter.store(filter);
    if (g_installed.exchange(true))
        return true;
    bool ok = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = OnCrashSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ok = sigaction(kSignals[i], &action, &g_previous[i]) == 0 && ok;
        // Our own handler from an earlier install is no previous action.
        if (g_previous[i].sa_sigaction == OnCrashSignal && (g_previous[i].sa_flags & SA_SIGINFO)) {
            std::memset(&g_previous[i], 0, sizeof g_previous[i]);
            g_previous[i].sa_handler = SIG_DFL;
        }
    }
    return ok;
}

void CrashSignals::Disable()
{
    if (g_disabled.exchange(true) || !g_installed.load())
        return;
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
}

void CrashSignals::FillContext(const Crash& crash, LinuxCrashContext& out)
{
    std::memset(&out, 0, sizeof out);
    out.signal = static_cast<std::uint32_t>(crash.signal);
    if (crash.info) {
        out.code = crash.info->si_code;
        out.faultAddress = reinterpret_cast<std::uintptr_t>(crash.info->si_addr);
    }
#if defined(__x86_64__)
    if (const auto* uc = static_cast<const ucontext_t*>(crash.ucontext)) {
        static_assert(NGREG == 23);
        for (int i = 0; i < NGREG; ++i)
            out.gregs[i] = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[i]);
        if (uc->uc_mcontext.fpregs)
            std::memcpy(out.fpregs, uc->uc_mcontext.fpregs, sizeof out.fpregs);
    }
#endif
}

std::uintptr_t CrashSignals::InstructionPointer(const void* ucontext) { return Register(ucontext, kIp); }

std::uintptr_t CrashSignals::FramePointer(const void* ucontext) { return Register(ucontext, kFp); }

std::uintptr_t CrashSignals::StackPointer(const void* ucontext) { return Register(ucontext, kSp); }

bool CrashSignals::FollowsCall(std::uintptr_t returnAddress)
{
#if defined(__x86_64__)
    std::uint8_t b[8];
    if (returnAddress < sizeof b || !ReadMemory(returnAddress - sizeof b, b, sizeof b))
        return false;
    // b[7] is the byte right before the return address.
    const auto isCallModrm = [](std::uint8_t modrm) { return (modrm & 0x38) == 0x10; };
    return b[3] == 0xE8                                      // call rel32
           || (b[6] == 0xFF && (b[7] & 0xF8) == 0xD0)        // call *%reg
           || (b[5] == 0xFF && isCallModrm(b[6]))            // call *disp8(%reg), *(%reg,%reg)
           || (b[4] == 0xFF && isCallModrm(b[5]))            // with SIB and disp8
           || (b[2] == 0xFF && isCallModrm(b[3]))            // call *disp32(%reg), *rel32(%rip)
           || (b[1] == 0xFF && isCallModrm(b[2]));           // with SIB and disp32
#else
    (void)returnAddress;
    return false;
#endif
}

bool CrashSignals::ReadMemory(std::uintptr_t address, void* out, std::size_t bytes)
{
    // The kernel checks the source range: a bad address is an error, never a second fault.
    struct iovec local {out, bytes};
    struct iovec remote {reinterpret_cast<void*>(address), bytes};
    return syscall(SYS_process_vm_readv, getpid(), &local, 1UL, &remote, 1UL, 0UL) == static_cast<long>(bytes);
}

} // namespace qn
