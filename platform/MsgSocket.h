#pragma once
// The Linux stand-in of the message-only windows of one class: every
// participating process binds one Unix datagram socket in a per-user folder
// named after the window class; "enumerating the windows" lists that folder.
// The folder is 0700 and each socket 0600, so only the user's own processes
// can reach them. A socket is named "w" + its 32-bit handle in hex.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class MsgSocket {
public:
    struct Peer {
        std::string path;
        std::uint32_t handle;
    };
    enum class SendResult { Sent, TimedOut, Gone, Failed };
    enum class Wait { Readable, Woken, Both, Failed };

    MsgSocket() = default;
    ~MsgSocket() { Close(); }
    MsgSocket(const MsgSocket&) = delete;
    MsgSocket& operator=(const MsgSocket&) = delete;

    // <runtime folder>/<className>, created 0700 when missing; a folder that
    // is not the user's own is refused.
    static std::string FolderFor(std::string_view className);

    // Binds a new socket in `folder` (created as above); false with errno-style `error`.
    bool Open(const std::string& folder, int* error = nullptr);
    // Closes the socket and removes its name.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    std::uint32_t Handle() const { return handle_; }
    const std::string& Path() const { return path_; }
    const std::string& Folder() const { return folder_; }

    // Every other socket in the folder, by name order.
    std::vector<Peer> Peers() const;
    // One datagram, waiting at most timeoutMs while the peer's queue is full.
    // Gone: nobody is bound to that name any more (the process died).
    SendResult SendTo(const Peer& peer, std::string_view bytes, int timeoutMs, int* error = nullptr) const;
    // Removes the name of a peer that is gone.
    static void Remove(const Peer& peer);

    // Waits until a datagram is waiting or Wake() was called (from any thread).
    Wait WaitForWork(int timeoutMs) const;
    void Wake() const;
    // Takes the next datagram without waiting. false when there is none.
    // A datagram longer than maxBytes is taken and reported with `truncated`
    // and its real size in `size`.
    bool Receive(std::string& out, std::size_t maxBytes, bool& truncated, std::size_t& size) const;

    // Folder of the sockets, for tests that play a peer by hand.
    static std::string SocketName(std::uint32_t handle);

private:
    int fd_ = -1;
    int wakeFd_ = -1;
    std::uint32_t handle_ = 0;
    std::string folder_;
    std::string path_;
};

} // namespace qn
