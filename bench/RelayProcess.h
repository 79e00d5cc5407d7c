#pragma once
// A quillnote-relay process for the benchmarks, started on a free loopback port.
// The binary is found next to the benchmark (../relay/quillnote-relay) or in
// QN_RELAY_BINARY. It prints its port; its memory and CPU time are read from /proc.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class RelayProcess {
public:
    // Extra arguments follow "--listen 127.0.0.1:0".
    explicit RelayProcess(std::vector<std::string> extra = {})
    {
        std::string binary;
        if (const char* env = std::getenv("QN_RELAY_BINARY"))
            binary = env;
        else
            binary = (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "relay" / "quillnote-relay").string();
        int out[2];
        if (pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> args{binary, "--listen", "127.0.0.1:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            throw std::runtime_error("cannot start " + binary);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        const auto colon = line.rfind(':');
        if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos)
            throw std::runtime_error("relay did not start: " + line);
        m_port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    }
    ~RelayProcess()
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    unsigned short Port() const { return m_port; }
    // Peak resident memory of the relay in KiB.
    long PeakKiB() const { return Status("VmHWM:"); }
    // Resident memory now, in KiB.
    long ResidentKiB() const { return Status("VmRSS:"); }

    // CPU time (user + system) the relay has used so far, in seconds.
    double CpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Fields after the command name, which is in parentheses: utime and stime are the 12th and 13th.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 1; i <= 13 && rest >> field; ++i)
            if (i >= 12)
                ticks += std::stod(field);
        return ticks / double(sysconf(_SC_CLK_TCK));
    }

private:
    long Status(const std::string& wanted) const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/status");
        std::string key;
        long value = 0;
        while (in >> key) {
            if (key == wanted) {
                in >> value;
                return value;
            }
            in.ignore(1 << 10, '\n');
        }
        return 0;
    }

    pid_t m_pid = 0;
    unsigned short m_port = 0;
};
