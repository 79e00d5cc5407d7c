#pragma once
// A peer script of the source tree run by node with the build tree's npm
// packages. The script prints "PORT n" once listening, then one line per
// observation, and acknowledges each command read on stdin with "DONE <cmd>".
// The process is made in Start: the thread that starts the peer owns it.
#include "support/ChildProcess.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qn::test {

class NodeScript {
public:
    // `script`: its path below the source tree, e.g. "tests/link/sio_server.cjs".
    explicit NodeScript(std::string script) : script_(std::move(script)) {}
    ~NodeScript() { Stop(); }
    NodeScript(const NodeScript&) = delete;
    NodeScript& operator=(const NodeScript&) = delete;

    // Starts the script with "--port <port>" and `args`, waits for its port;
    // lines of an earlier run are forgotten. port 0: any free port.
    bool Start(const QStringList& extra, int port)
    {
        std::vector<std::string> args{SourceDir().toStdString() + "/" + script_, "--port", std::to_string(port)};
        for (const QString& a : extra)
            args.push_back(a.toStdString());
        process_ = std::make_unique<ChildProcess>();
        lines_.clear();
        buffer_.clear();
        if (!process_->Start("node", args,
                             {{"NODE_PATH", qEnvironmentVariable("QN_BINARY_DIR", ".").toStdString() + "/node/node_modules"}}))
            return false;
        std::string line;
        if (!WaitForLine([](const std::string& l) { return l.rfind("PORT ", 0) == 0; }, std::chrono::seconds(20),
                         &line))
            return false;
        port_ = std::stoi(line.substr(5));
        return true;
    }

    // Kills the script; its lines stay readable.
    void Stop() { process_.reset(); }

    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Sends a command and waits for its acknowledgement, so what it sent has left the peer.
    void Command(const std::string& line)
    {
        process_->Write(line + "\n");
        const std::string cmd = line.substr(0, line.find(' '));
        WaitForLine([&](const std::string& l) { return l == "DONE " + cmd; }, std::chrono::seconds(10));
    }

    // Reads output until a line satisfies `match` (lines seen before count too).
    bool WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds limit,
                     std::string* found = nullptr)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (std::size_t i = 0; i < lines_.size(); ++i)
                if (match(lines_[i])) {
                    if (found)
                        *found = lines_[i];
                    return true;
                }
            if (std::chrono::steady_clock::now() > end)
                return false;
            Pump(50);
        }
    }

    std::size_t Count(const std::function<bool(const std::string&)>& match)
    {
        Pump(0);
        std::size_t n = 0;
        for (const std::string& l : lines_)
            n += match(l) ? 1 : 0;
        return n;
    }

    const std::vector<std::string>& Lines() const { return lines_; }

protected:
    void ForgetLines(const std::function<bool(const std::string&)>& match)
    {
        lines_.erase(std::remove_if(lines_.begin(), lines_.end(), match), lines_.end());
    }
    void ForgetOutput()
    {
        lines_.clear();
        buffer_.clear();
    }

private:
    static QString SourceDir()
    {
        const std::string here = __FILE__;
        return qEnvironmentVariable("QN_SOURCE_DIR",
                                    QString::fromStdString(here.substr(0, here.rfind("/tests/support/"))));
    }

    void Pump(int ms)
    {
        if (!process_)
            return;
        process_->Read(buffer_, ms);
        for (std::size_t nl; (nl = buffer_.find('\n')) != std::string::npos; buffer_.erase(0, nl + 1))
            lines_.push_back(buffer_.substr(0, nl));
    }

    std::string script_;
    std::unique_ptr<ChildProcess> process_;
    std::string buffer_;
    std::vector<std::string> lines_;
    int port_ = 0;
};

} // namespace qn::test
