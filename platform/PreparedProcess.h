#pragma once
// A program started from a signal handler: its path and arguments are copied
// into fixed storage beforehand; Run allocates nothing and calls only
// async-signal-safe system calls. The child gets no open descriptor beyond
// the standard three, an empty signal mask, the current environment, and the
// right to trace this process (it takes backtraces of our threads).
#include <cstddef>
#include <string>
#include <vector>

namespace qn {

class PreparedProcess {
public:
    static constexpr std::size_t kMaxText = 8192;
    static constexpr std::size_t kMaxArgs = 8;

    // False when the texts do not fit.
    bool Prepare(const std::string& program, const std::vector<std::string>& args);
    bool Prepared() const { return argc_ > 0; }
    const char* Program() const { return argv_[0]; }

    enum class Result { NotStarted, Exited, Killed };
    // Starts the program and waits for it at most boundMs, after which it is killed.
    Result Run(int boundMs) const;

private:
    char text_[kMaxText] = {};
    char* argv_[kMaxArgs + 2] = {};
    std::size_t argc_ = 0;
};

} // namespace qn
