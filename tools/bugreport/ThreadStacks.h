#pragma once
// Backtraces of every thread of a process that waits for us (it crashed and
// waits for its reporter). The threads are held with ptrace while the stacks
// are taken (PTRACE_SEIZE + PTRACE_INTERRUPT: if we die meanwhile they run
// on, never left stopped) and let go afterwards. Frames are unwound and
// symbolised with elfutils' libdwfl.
#include "platform/CrashSignals.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qn {

class ThreadStacks {
public:
    struct Frame {
        std::uint64_t pc = 0;
        std::string function;  // demangled; empty when unknown
        std::uint64_t offset = 0;
        std::string module;    // file name of the image
        std::string source;    // file:line when debug information has it
    };
    struct Thread {
        pid_t tid = 0;
        std::string name;
        bool crashed = false;
        std::vector<Frame> frames;
        std::string error;
    };

    static constexpr std::size_t kMaxFrames = 64;

    ThreadStacks() = default;
    ~ThreadStacks() { Release(); }
    ThreadStacks(const ThreadStacks&) = delete;
    ThreadStacks& operator=(const ThreadStacks&) = delete;

    // Holds every thread of `pid`; false (see Error) when none could be held.
    // Permission may come a moment after we start, so EPERM is retried for waitMs.
    bool Freeze(pid_t pid, int waitMs);
    // The crashed thread's stack starts at the crash point given by `context`.
    std::vector<Thread> Capture(pid_t crashedTid, const LinuxCrashContext& context);
    void Release();

    const std::string& Error() const { return error_; }

private:
    pid_t pid_ = 0;
    std::vector<pid_t> held_;
    std::string error_;
};

} // namespace qn
