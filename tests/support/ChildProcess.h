#pragma once
// A program run by a test, its standard input and output through pipes, its
// errors on ours. Started with posix_spawn rather than QProcess: Qt starts
// children vfork-style, running on our memory until exec, which
// ThreadSanitizer cannot follow (it counts the child's steps against the
// starting thread and then misses that thread's locks).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qn::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Kill(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts `program` (searched in PATH) with `args`; `env` is added to ours.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env = {})
    {
        Kill();
        // A peer that has gone must not take the test with it on the next write.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            CloseBoth(in);
            return false;
        }
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!env.count(entry.substr(0, entry.find('='))))
                envText.push_back(entry);
        }
        for (const auto& [name, value] : env)
            envText.push_back(name + "=" + value);
        std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const int result = ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (result != 0) {
            pid_ = -1;
            ::close(in[1]);
            ::close(out[0]);
            return false;
        }
        in_ = in[1];
        out_ = out[0];
        ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
        return true;
    }

    bool Running() const { return pid_ > 0; }

    void Write(const std::string& bytes)
    {
        for (std::size_t done = 0; in_ >= 0 && done < bytes.size();) {
            const ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            done += std::size_t(n);
        }
    }

    void CloseInput() { CloseFd(in_); }

    // Waits up to `ms` for output, then appends what is there to `into`.
    // False once the output has ended.
    bool Read(std::string& into, int ms)
    {
        if (out_ < 0)
            return false;
        pollfd fd{out_, POLLIN, 0};
        ::poll(&fd, 1, ms);
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n > 0) {
                into.append(chunk, std::size_t(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0) {
                CloseFd(out_);
                return false;
            }
            return true;  // nothing more for now
        }
    }

    // Reads the output to its end, at most `limit`; then the child is ended.
    std::string ReadAll(std::chrono::milliseconds limit)
    {
        std::string all;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (Read(all, 50) && std::chrono::steady_clock::now() < end) {
        }
        Kill();
        return all;
    }

    void Kill()
    {
        CloseFd(in_);
        CloseFd(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }

private:
    static void CloseFd(int& fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    static void CloseBoth(int (&fds)[2])
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

} // namespace qn::test
