/*
 * Runs one worker thread that owns a MsgSocket. It opens the socket in the given folder, then
 * loops waiting for work, delivering each incoming datagram to the registered users and sending
 * queued requests to every peer. Other threads only queue requests and wake the socket, so all
 * sends and deliveries happen on the worker. Registered message numbers travel by name, so each
 * process maps them to its own numbers. The process-wide instance is created and started on first
 * use and shut down at exit.
 */
#include "host/CWinMsgCenter.h"

#include "host/Log.h"
#include "host/RegisteredMessage.h"
#include "platform/thread/SignalStack.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <future>
#include <sys/syscall.h>
#include <unistd.h>

namespace qn {
namespace {

// Used only for the log line: the native thread handle cut to 32 bits.
std::uint32_t ThreadHandleOf(std::thread& thread)
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(reinterpret_cast<void*>(thread.native_handle())));
}

} // namespace

CWinMsgCenter::CWinMsgCenter() : CWinMsgCenter(MsgSocket::FolderFor(kWindowClass)) {}

CWinMsgCenter::CWinMsgCenter(std::string folder) : folder_(std::move(folder)) {}

CWinMsgCenter::~CWinMsgCenter() { Shutdown(); }

bool CWinMsgCenter::Start()
{
    // A second Start only reports whether the running thread opened its socket.
    if (thread_.joinable())
        return handle_.load() != 0;
    stop_ = false;
    // Run sets the promise on both the failure path and the success path, so ready.get() returns
    // in each case. Run stops touching `started` once the value is set, so this stack object may
    // then go.
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    thread_ = StartThread([this, &started] { Run(started); });
    threadId_ = thread_.get_id();
    // Waits without a time limit: the thread signals in every case.
    const bool ok = ready.get();
    Log(16, kLogWinMsg, L"CWinMsgCenter::StartWorkThread 线程启动成功.");
    Log(16, kLogWinMsg, L"创建WinMsg消息收发线程, 线程ID:%u, 线程句柄:%X", unsigned(handle_.load() ? tid_ : 0),
        ThreadHandleOf(thread_));
    return ok;
}

void CWinMsgCenter::Run(std::promise<bool>& started)
{
    tid_ = static_cast<pid_t>(syscall(SYS_gettid));
    int error = 0;
    if (!socket_.Open(folder_, &error)) {
        Log(48, kLogWinMsg, L"start window failed. Last Error:%d", error);
        started.set_value(false);
        return;
    }
    handle_ = socket_.Handle();
    Log(16, kLogWinMsg, L"start window %X", socket_.Handle());
    Log(16, kLogWinMsg, L"Set WndUserData: %X", socket_.Handle());
    started.set_value(true);

    // WaitForWork(-1) blocks until a datagram arrives or Queue or Shutdown calls Wake. Each pass
    // drains incoming datagrams before sending queued requests.
    while (!stop_.load()) {
        if (socket_.WaitForWork(-1) == MsgSocket::Wait::Failed)
            break;
        Receive();
        ServeRequests();
    }
    ServeRequests();  // what was asked before the end still goes out
    socket_.Close();
    handle_ = 0;
    Log(16, kLogWinMsg, L"窗口关闭");
    Log(16, kLogWinMsg, L"Msg thread ends.");
}

void CWinMsgCenter::Shutdown()
{
    if (!thread_.joinable())
        return;
    Log(16, kLogWinMsg, L"关闭WinMsg消息收发窗口");
    stop_ = true;
    socket_.Wake();
    // std::thread refuses to join itself, so when a handler on the worker calls Shutdown the
    // thread is detached instead.
    if (std::this_thread::get_id() == threadId_) {
        // A handler asked for it: the loop ends after this message.
        Log(16, kLogWinMsg, L"窗口延迟关闭");
        thread_.detach();
        return;
    }
    thread_.join();
    Log(16, kLogWinMsg, L"线程关闭");
}

void CWinMsgCenter::AddUser(IWinMsgCenterUser* user)
{
    std::lock_guard lock(userMutex_);
    if (user && std::find(users_.begin(), users_.end(), user) == users_.end())
        users_.push_back(user);
}

void CWinMsgCenter::RemoveUser(IWinMsgCenterUser* user)
{
    // Taking deliverMutex_ first makes RemoveUser wait for any delivery in progress, so once it
    // returns the removed user is not called again. Deliver takes the two locks in the same order.
    std::lock_guard deliver(deliverMutex_);
    std::lock_guard lock(userMutex_);
    users_.erase(std::remove(users_.begin(), users_.end(), user), users_.end());
}

void CWinMsgCenter::Receive()
{
    std::string bytes;
    bool truncated = false;
    std::size_t size = 0;
    // Loops while Receive yields a datagram. A datagram longer than kMaxBytes comes back truncated
    // and is counted in refused_ instead of decoded.
    while (socket_.Receive(bytes, WinMsgPacket::kMaxBytes, truncated, size)) {
        if (truncated) {
            ++refused_;
            Log(48, kLogWinMsg, L"refused a datagram of %u bytes (at most %u)", unsigned(size),
                unsigned(WinMsgPacket::kMaxBytes));
            continue;
        }
        OnDatagram(bytes);
    }
}

void CWinMsgCenter::OnDatagram(std::string_view bytes)
{
    std::string why;
    const std::optional<WinMsgPacket> packet = WinMsgPacket::Decode(bytes, &why);
    if (!packet) {
        ++refused_;
        Log(48, kLogWinMsg, L"refused a malformed datagram of %u bytes: %S", unsigned(bytes.size()), why.c_str());
        return;
    }
    std::uint32_t number = packet->number;
    // A named message is mapped to this process's number for that name; an unnamed one keeps the
    // number carried in the packet.
    if (!packet->name.empty()) {
        // Only names this process registered can interest one of its users.
        number = RegisteredMessage::Find(packet->name);
        if (!number) {
            ++refused_;
            Log(16, kLogWinMsg, L"ignored message %S: not registered here", packet->name.c_str());
            return;
        }
    }
    if (packet->kind == WinMsgPacket::Kind::CopyData) {
        Log(16, kLogWinMsg, L"receive copydata msg");
        // `data` lives on this stack only during the delivery, so users must copy anything they
        // keep.
        WinMsgCopyData data{number, packet->text};
        Deliver(UM_WINMSG_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        return;
    }
    Log(16, kLogWinMsg, L"receive msg %d", int(number));
    Deliver(number, static_cast<WPARAM>(packet->wParam), static_cast<LPARAM>(packet->lParam));
}

void CWinMsgCenter::Deliver(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    std::lock_guard deliver(deliverMutex_);
    // Users are copied so AddUser from inside a handler does not wait on userMutex_. The first
    // user that returns true stops the delivery to later users.
    std::vector<IWinMsgCenterUser*> users;
    {
        std::lock_guard lock(userMutex_);
        users = users_;
    }
    for (IWinMsgCenterUser* user : users)
        if (user->OnWinMsg(msg, wParam, lParam))
            return;
}

void CWinMsgCenter::SendText(std::uint32_t tag, std::u16string text, Done done)
{
    WinMsgPacket packet;
    packet.kind = WinMsgPacket::Kind::CopyData;
    packet.text = std::move(text);
    Queue({std::move(packet), tag, std::move(done)});
}

void CWinMsgCenter::PostToAll(std::uint32_t msg, WPARAM wParam, LPARAM lParam, Done done)
{
    WinMsgPacket packet;
    packet.kind = WinMsgPacket::Kind::Message;
    packet.wParam = wParam;
    packet.lParam = lParam;
    Queue({std::move(packet), msg, std::move(done)});
}

void CWinMsgCenter::Queue(Request request)
{
    // Without a running thread and an open socket, or once Shutdown has begun, the request is
    // dropped and `done` gets a default summary at once, on the caller's thread.
    if (!thread_.joinable() || stop_.load() || handle_.load() == 0) {
        if (request.done)
            request.done({});
        return;
    }
    {
        std::lock_guard lock(requestMutex_);
        requests_.push_back(std::move(request));
    }
    socket_.Wake();
}

void CWinMsgCenter::ServeRequests()
{
    for (;;) {
        Request request;
        {
            std::lock_guard lock(requestMutex_);
            if (requests_.empty())
                return;
            request = std::move(requests_.front());
            requests_.pop_front();
        }
        Serve(request);
    }
}

void CWinMsgCenter::Serve(Request& request)
{
    WinMsgSendSummary summary;
    WinMsgPacket& packet = request.packet;
    // Numbers with a registered name are sent by name; other numbers are sent as they are.
    if (auto name = RegisteredMessage::NameOf(request.number))
        packet.name = *name;
    else
        packet.number = request.number;
    const std::string bytes = packet.Encode();
    const bool copyData = packet.kind == WinMsgPacket::Kind::CopyData;
    if (bytes.empty()) {
        Log(48, kLogWinMsg, L"message %u cannot be sent (number out of range or text too long)", request.number);
        ++summary.failed;
    } else {
        // Peers are sent to one after another, each with kSendTimeoutMs, so a slow peer delays the
        // rest. The summary counts each outcome.
        for (const MsgSocket::Peer& peer : socket_.Peers()) {
            int error = 0;
            switch (socket_.SendTo(peer, bytes, kSendTimeoutMs, &error)) {
            case MsgSocket::SendResult::Sent:
                ++summary.sent;
                if (copyData)
                    Log(16, kLogWinMsg, L"send copydata to hwnd %X", peer.handle);
                else
                    Log(16, kLogWinMsg, L"send %d to hwnd %X", int(request.number), peer.handle);
                break;
            case MsgSocket::SendResult::TimedOut:
                ++summary.timedOut;
                Log(48, kLogWinMsg, L"send to hwnd %x timeout.", peer.handle);
                break;
            case MsgSocket::SendResult::Gone:
                ++summary.gone;
                Log(48, kLogWinMsg, L"send to hwnd %x error: %d.", peer.handle, error);
                MsgSocket::Remove(peer);  // its process is gone; nobody will read it again
                break;
            case MsgSocket::SendResult::Failed:
                ++summary.failed;
                Log(48, kLogWinMsg, L"send to hwnd %x error: %d.", peer.handle, error);
                break;
            }
        }
    }
    Log(16, kLogWinMsg, L"the loop of findwindowex quits");
    // `done` runs on the worker thread after every peer was tried.
    if (request.done)
        request.done(summary);
}

namespace {

std::mutex g_centerMutex;
CWinMsgCenter* g_center = nullptr;

// At process exit the socket goes with the process instead of being left for others to clean up.
struct ShutdownAtExit {
    ~ShutdownAtExit() { ShutdownWinMsgCenter(); }
};

} // namespace

IWinMsgCenter* GetWinMsgCenter()
{
    std::lock_guard lock(g_centerMutex);
    if (!g_center) {
        g_center = new CWinMsgCenter();  // kept for the whole run
        g_center->Start();
        // Constructed after g_center, so its destructor stops the thread at exit. The instance
        // itself stays allocated.
        static ShutdownAtExit shutdownAtExit;
    }
    return g_center;
}

void ShutdownWinMsgCenter()
{
    std::lock_guard lock(g_centerMutex);
    // Only stops the thread; afterwards Queue completes each request at once with a default
    // summary.
    if (g_center)
        g_center->Shutdown();
}

} // namespace qn
