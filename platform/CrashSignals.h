#pragma once
// The Linux stand-in of the process-wide unhandled-exception filter: one
// handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, running on the
// thread's alternate stack (see SignalStack). Everything reachable from the
// handler is async-signal-safe: no allocation, no locks, no stdio.
//
// One crash at a time: a second thread that crashes meanwhile waits (the
// first one ends the process). After the filter the handler puts back the
// default action when the filter reported the crash, otherwise the action
// that was there before Install, and raises the signal again, so the process
// ends with its original signal and a core dump where the system wants one.
// A breakpoint trap (SIGTRAP) is never handled.
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace qn {

// The register context of a crash as the crash record holds it (x86-64
// little-endian; other machines leave the register areas zero).
struct LinuxCrashContext {
    std::uint32_t signal;          // +0
    std::int32_t code;             // +4   si_code
    std::uint64_t faultAddress;    // +8   si_addr
    std::uint64_t gregs[23];       // +16  mcontext general registers, <sys/ucontext.h> order (REG_R8 ... REG_CR2)
    std::uint8_t fpregs[512];      // +200 FXSAVE area
};
static_assert(sizeof(LinuxCrashContext) == 712);

class CrashSignals {
public:
    struct Crash {
        int signal;
        const siginfo_t* info;
        const void* ucontext;  // ucontext_t*
        pid_t threadId;
    };
    // Returns true when the crash was reported (the process then dies with the default action).
    using Filter = bool (*)(const Crash& crash);

    // Installs the handler for the five signals; false when a sigaction failed.
    static bool Install(Filter filter);
    // Process exit: the filter no longer runs and the earlier actions are back.
    static void Disable();

    // Async-signal-safe helpers for the filter.
    static void FillContext(const Crash& crash, LinuxCrashContext& out);
    static std::uintptr_t InstructionPointer(const void* ucontext);
    static std::uintptr_t FramePointer(const void* ucontext);
    static std::uintptr_t StackPointer(const void* ucontext);
    // Whether the code just before `returnAddress` is a call instruction (x86-64 forms).
    static bool FollowsCall(std::uintptr_t returnAddress);
    // Copies `bytes` of this process's memory; false when any of it is not readable.
    static bool ReadMemory(std::uintptr_t address, void* out, std::size_t bytes);
};

} // namespace qn
