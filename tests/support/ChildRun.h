/*
 * Runs a program to its end as a child process and reports how it ended in a ChildResult: whether
 * it started, whether it was killed at the deadline, its exit code or ending signal, and its
 * standard output. RunChild merges this process's environment with the given entries, and the
 * given entries win. It then spawns argv[0] as a path, without a PATH search, with standard output
 * sent into a pipe. A polling loop drains that pipe and checks for exit without blocking, and it
 * kills the child once the deadline passes. Output still in the pipe is read after the child has
 * ended.
 */
#pragma once
// Runs a program as a child process to its end (at most timeoutMs, then it is
// killed) and tells how it ended: its exit code or the signal that ended it,
// and what it wrote to standard output. Extra environment entries are added to
// this process's environment.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qn::test {

// When started is false nothing else is filled in; exitCode stays -1 and signal stays 0 unless the
// wait status reports that kind of ending.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    pid_t pid = 0;
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string output;
};

inline ChildResult RunChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                            int timeoutMs = 60000)
{
    ChildResult result;
    // A map, so a given entry replaces the inherited one of the same name, and the environment
    // reaches the child sorted by name; inherited entries without '=' are dropped.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const size_t eq = entry.find('=');
        if (eq != std::string::npos)
            merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env)
        merged[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged)
        envText.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A copy, because posix_spawn takes non-const char* and argv is const; argText and envText
    // must stay alive until the spawn call returns.
    std::vector<std::string> argText = argv;
    for (std::string& a : argText)
        args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child; the descriptor dup2 makes for standard
    // output does not carry that flag, so it is the only end the child keeps.
    if (pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&result.pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that reads see end-of-file once the child closes its
    // output.
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return result;
    }
    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    bool open = true;
    // Each pass polls up to 50 ms for output; a read of 0 or an error marks the pipe closed, and
    // after that the loop only sleeps 20 ms between exit checks.
    for (;;) {
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 50) > 0) {
                char buf[4096];
                const ssize_t n = read(out[0], buf, sizeof buf);
                if (n > 0)
                    result.output.append(buf, size_t(n));
                else
                    open = false;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // WNOHANG keeps the loop reading while the child runs; a blocking wait here could hang on
        // a child stuck writing into a full pipe.
        const pid_t done = waitpid(result.pid, &status, WNOHANG);
        if (done == result.pid)
            break;
        // After SIGKILL the blocking waitpid fills status and reaps the child, so a timed-out run
        // reports signal SIGKILL and exitCode -1.
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(result.pid, SIGKILL);
            waitpid(result.pid, &status, 0);
            break;
        }
    }
    // Collects what the child wrote before it exited but the loop had not read yet; it stops at
    // end-of-file or on an error.
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        result.output.append(buf, size_t(n));
    close(out[0]);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

} // namespace qn::test
