#pragma once
// The process's message centre on Linux: a thread that owns this process's
// socket in the message folder (see platform/MsgSocket.h), receives
// datagrams from the other processes and hands them to the users, and
// carries out send requests: every other socket of the folder gets the
// datagram, each with a 200 ms time-out; a socket whose process died is
// skipped and removed.
#include "host/IWinMsgCenter.h"
#include "host/WinMsgPacket.h"
#include "platform/MsgSocket.h"

#include <atomic>
#include <future>
#include <deque>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace qn {

class CWinMsgCenter final : public IWinMsgCenter {
public:
    static constexpr const char* kWindowClass = "VTIME_MSGCENTER_WINDOW";
    static constexpr int kSendTimeoutMs = 200;

    // The folder is the per-user one of the window class unless a test gives its own.
    CWinMsgCenter();
    explicit CWinMsgCenter(std::string folder);
    ~CWinMsgCenter();
    CWinMsgCenter(const CWinMsgCenter&) = delete;
    CWinMsgCenter& operator=(const CWinMsgCenter&) = delete;

    // Starts the thread and waits until its socket is bound (or failed).
    bool Start();
    // Serves the requests still queued, closes the socket, ends the thread.
    void Shutdown();

    void AddUser(IWinMsgCenterUser* user) override;
    void RemoveUser(IWinMsgCenterUser* user) override;
    void SendText(std::uint32_t tag, std::u16string text, Done done = {}) override;
    void PostToAll(std::uint32_t msg, WPARAM wParam, LPARAM lParam, Done done = {}) override;
    std::uint32_t Handle() const override { return handle_.load(); }

    // Datagrams refused so far (malformed, oversized, unknown names).
    unsigned Refused() const { return refused_.load(); }

private:
    struct Request {
        WinMsgPacket packet;
        std::uint32_t number;
        Done done;
    };

    void Run(std::promise<bool>& started);
    void Receive();
    void OnDatagram(std::string_view bytes);
    void Deliver(std::uint32_t msg, WPARAM wParam, LPARAM lParam);
    void ServeRequests();
    void Serve(Request& request);
    void Queue(Request request);

    std::string folder_;
    MsgSocket socket_;
    std::thread thread_;
    std::thread::id threadId_;
    pid_t tid_ = 0;
    std::atomic<std::uint32_t> handle_{0};
    std::atomic<bool> stop_{false};
    std::atomic<unsigned> refused_{0};

    std::mutex requestMutex_;
    std::deque<Request> requests_;
    std::mutex userMutex_;
    std::vector<IWinMsgCenterUser*> users_;
    std::recursive_mutex deliverMutex_;  // held while users run; RemoveUser waits for it
};

// The process-wide message centre, created and started on first call.
IWinMsgCenter* GetWinMsgCenter();
// Ends the process-wide centre (at the end of the run), if it was started.
void ShutdownWinMsgCenter();

} // namespace qn
