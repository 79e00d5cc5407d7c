#include "platform/DetachedProcess.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qn {
namespace {

// Child side of the fork: only async-signal-safe calls from here on.
[[noreturn]] void ExecTool(const char* program, char* const* argv, const char* workDir, int reportFd)
{
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > STDERR_FILENO)
            ::close(null);
    }
    if (workDir[0] == '\0' || ::chdir(workDir) == 0)
        ::execve(program, argv, environ);
    const int error = errno;
    (void)!::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

} // namespace

// Double fork: the intermediate child starts the tool and exits at once, so
// the tool is adopted by init (or the nearest subreaper) and nobody here has
// to wait for it. The intermediate child is reaped before Start returns.
bool DetachedProcess::Start(const std::string& program, const std::vector<std::string>& args, const std::string& workDir)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Carries errno from a failed exec; closed unread when the exec succeeds.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (middle == 0) {
        ::close(report[0]);
        const pid_t tool = ::fork();
        if (tool == 0)
            ExecTool(program.c_str(), argv.data(), workDir.c_str(), report[1]);
        ::_exit(tool < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

} // namespace qn
