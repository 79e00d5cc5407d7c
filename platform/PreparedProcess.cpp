/*
 * Stores a program's path and arguments in fixed in-object buffers during Prepare. Run later
 * starts the program from a crashing process without allocating memory. It clones a child that
 * clears its signal mask, closes extra descriptors and execs the program. It reports exec failure
 * back through a close-on-exec pipe, then waits for the child until a deadline, killing it when
 * the time runs out.
 */
#include "platform/PreparedProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qn {
namespace {

long long NowMs()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock keeps the deadline unaffected by changes to the wall clock.
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

[[noreturn]] void ChildExec(char* const* argv, int reportFd)
{
    // The handler runs with the crash signal blocked; the reporter must not inherit that.
    unsigned long none = 0;
    // The raw system call with a zero 8-byte kernel mask empties the signal mask.
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
    // The report pipe stays open only until exec, because it was created close-on-exec.
    for (int fd = 3; fd < 4096; ++fd)
        if (fd != reportFd)
            close(fd);
    execve(argv[0], argv, environ);
    const int error = errno;
    (void)!write(reportFd, &error, sizeof error);
    // exit_group ends the child at once without running any exit handlers of the copied process.
    syscall(SYS_exit_group, 127);
    for (;;) {
    }
}

} // namespace

bool PreparedProcess::Prepare(const std::string& program, const std::vector<std::string>& args)
{
    // Reset first, so a failed Prepare leaves Prepared() false.
    argc_ = 0;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    if (all.size() > kMaxArgs)
        return false;
    std::size_t used = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Each string takes its length plus one terminator. For example, "/a" and "x" use 3 + 2 =
        // 5 bytes.
        if (used + all[i].size() + 1 > kMaxText)
            return false;
        std::memcpy(text_ + used, all[i].c_str(), all[i].size() + 1);
        argv_[i] = text_ + used;
        used += all[i].size() + 1;
    }
    // At most kMaxArgs entries are filled, so the terminating null always has a slot.
    argv_[all.size()] = nullptr;
    argc_ = all.size();
    return true;
}

PreparedProcess::Result PreparedProcess::Run(int boundMs) const
{
    if (!Prepared())
        return Result::NotStarted;
    // The child tells through this pipe why exec failed; it closes unread when exec succeeds.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return Result::NotStarted;
    // A plain clone: fork() would run the atfork handlers, which take locks the crash may hold.
    const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0)
        ChildExec(argv_, pipeFds[1]);
    // With the parent's write end closed, the read below ends when the child's copy closes, either
    // at a successful exec or at exit.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return Result::NotStarted;
    }
    // Lets the child trace this process even where ptrace is limited to ancestors.
    prctl(PR_SET_PTRACER, pid, 0, 0, 0);
    int error = 0;
    ssize_t got;
    do {
        // A positive count means the child wrote an exec errno. The child is still reaped below,
        // and the result is NotStarted.
        got = read(pipeFds[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(pipeFds[0]);

    const long long deadline = NowMs() + boundMs;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        // The status is checked every 20 ms; a waitpid failure other than EINTR also ends the
        // wait.
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        if (NowMs() >= deadline) {
            // A child killed at the deadline is reaped so that it does not remain as a zombie.
            kill(static_cast<pid_t>(pid), SIGKILL);
            while (waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
            }
            return got > 0 ? Result::NotStarted : Result::Killed;
        }
        struct timespec pause {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return got > 0 ? Result::NotStarted : Result::Exited;
}

} // namespace qn
