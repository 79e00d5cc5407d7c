#pragma once
// Crashing on purpose, in the program's own code: for the tests and for users
// who want to see that crash reports work (QUILLNOTE_CRASH_TEST=segv|abort|fpe).
#include <string_view>

namespace qn {

class CrashTest {
public:
    enum class Kind { None, Segv, Abort, Fpe, Ill, Bus, Trap };

    // "segv", "abort", "fpe", "ill", "bus", "trap"; None for anything else.
    static Kind FromText(std::string_view text);
    // The kinds the environment variable offers: segv, abort, fpe; None when unset or another text.
    static Kind FromEnvironment();
    static constexpr const char* kVariable = "QUILLNOTE_CRASH_TEST";

    // Does not return for any kind but None.
    static void Crash(Kind kind);

    // One function per kind, so that a backtrace names the cause.
    [[noreturn]] static void WriteToBadAddress();
    [[noreturn]] static void CallAbort();
    [[noreturn]] static void DivideByZero();
    [[noreturn]] static void ExecuteInvalidInstruction();
    [[noreturn]] static void TouchTruncatedMapping();
    [[noreturn]] static void HitBreakpoint();
};

} // namespace qn
