/*
 * Gives each process one Unix datagram socket, named by a random handle, in a private per-user
 * folder. Peers are found by listing that folder. A worker loop calls WaitForWork, then Receive
 * until it returns false. Wake, from any thread, interrupts the wait through an eventfd. Open must
 * succeed before SendTo or WaitForWork can work, and Close removes the name so other processes
 * stop listing it.
 */
#include "platform/MsgSocket.h"

#include "platform/Folders.h"
#include "platform/UnixSocketAddress.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {
namespace {

// Accepts exactly "w" and eight lowercase hex digits, for example "w0000001f" gives 31. ".", "..",
// uppercase names and handle 0 are rejected, and 0 is the value for no handle.
bool ParseName(const char* name, std::uint32_t& handle)
{
    if (name[0] != 'w' || std::strlen(name) != 9)
        return false;
    std::uint32_t value = 0;
    for (int i = 1; i < 9; ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value << 4 | std::uint32_t(digit);
    }
    handle = value;
    return value != 0;
}

} // namespace

std::string MsgSocket::SocketName(std::uint32_t handle)
{
    char name[16];
    // The zero padding keeps every name nine characters long, which ParseName requires; the
    // 16-byte buffer holds those nine and the terminator.
    std::snprintf(name, sizeof name, "w%08x", handle);
    return name;
}

std::string MsgSocket::FolderFor(std::string_view className)
{
    return Folders::Join(Folders::RuntimeDir(), className);
}

bool MsgSocket::Open(const std::string& folder, int* error)
{
    // Reopening first releases any socket held before, and fail() closes whatever this attempt had
    // opened.
    Close();
    const auto fail = [&](int e) {
        if (error)
            *error = e;
        Close();
        return false;
    };
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(errno);
    struct stat st {};
    // lstat refuses a symlink in place of the folder, and the owner check refuses a folder created
    // by another user.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return fail(EACCES);
    // A folder that already existed with a looser mode is tightened to 0700.
    if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
        return fail(errno);

    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd_ < 0 || wakeFd_ < 0)
        return fail(errno);
    fchmod(fd_, 0600);  // the socket file takes this mode when it is bound
    // Handles are random, so a clash with a live socket is retried up to 16 times. A failed
    // getrandom or a zero handle also uses up an attempt.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint32_t handle = 0;
        if (getrandom(&handle, sizeof handle, 0) != sizeof handle || handle == 0)
            continue;
        const std::string path = Folders::Join(folder, SocketName(handle));
        sockaddr_un address;
        if (!UnixSocketAddress(path, address))
            return fail(ENAMETOOLONG);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            chmod(path.c_str(), 0600);
            handle_ = handle;
            path_ = path;
            folder_ = folder;
            return true;
        }
        // Only a clashing name is retried; any other bind error ends the attempt.
        if (errno != EADDRINUSE)
            return fail(errno);
    }
    return fail(EADDRINUSE);
}

void MsgSocket::Close()
{
    if (!path_.empty())
        unlink(path_.c_str());
    if (fd_ >= 0)
        close(fd_);
    if (wakeFd_ >= 0)
        close(wakeFd_);
    fd_ = wakeFd_ = -1;
    handle_ = 0;
    path_.clear();
}

std::vector<MsgSocket::Peer> MsgSocket::Peers() const
{
    std::vector<Peer> peers;
    DIR* dir = opendir(folder_.c_str());
    if (!dir)
        return peers;
    while (const dirent* entry = readdir(dir)) {
        std::uint32_t handle = 0;
        // The own socket is skipped by its handle, not by its path.
        if (ParseName(entry->d_name, handle) && handle != handle_)
            peers.push_back({Folders::Join(folder_, entry->d_name), handle});
    }
    closedir(dir);
    // All names have the same length and digits sort before lowercase letters, so path order is
    // also numeric handle order.
    std::sort(peers.begin(), peers.end(), [](const Peer& a, const Peer& b) { return a.path < b.path; });
    return peers;
}

MsgSocket::SendResult MsgSocket::SendTo(const Peer& peer, std::string_view bytes, int timeoutMs, int* error) const
{
    sockaddr_un address;
    if (fd_ < 0 || !UnixSocketAddress(peer.path, address)) {
        if (error)
            *error = EINVAL;
        return SendResult::Failed;
    }
    // The timeout in milliseconds is split into a timeval, for example 2500 ms gives 2 s and
    // 500000 µs. The blocking sendto waits at most this long while the peer's queue is full, then
    // fails with EAGAIN.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ssize_t sent;
    do {
        sent = sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(bytes.size()))
        return SendResult::Sent;
    // A datagram sent only in part is reported as EMSGSIZE.
    const int e = sent < 0 ? errno : EMSGSIZE;
    if (error)
        *error = e;
    if (e == EAGAIN || e == EWOULDBLOCK)
        return SendResult::TimedOut;
    // ECONNREFUSED means the name exists with no socket bound to it, and ENOENT means the name is
    // already removed.
    if (e == ECONNREFUSED || e == ENOENT)
        return SendResult::Gone;
    return SendResult::Failed;
}

void MsgSocket::Remove(const Peer& peer) { unlink(peer.path.c_str()); }

MsgSocket::Wait MsgSocket::WaitForWork(int timeoutMs) const
{
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int n = poll(fds, 2, timeoutMs);
    // An interrupted poll counts as a wake-up, so the caller simply loops.
    if (n < 0)
        return errno == EINTR ? Wait::Woken : Wait::Failed;
    if (fds[1].revents & POLLIN) {
        // Reading the eventfd resets its counter. Any number of Wake calls are merged into one,
        // and the next wait does not return at once.
        std::uint64_t count = 0;
        (void)!read(wakeFd_, &count, sizeof count);
    }
    const bool readable = fds[0].revents & POLLIN;
    const bool woken = fds[1].revents & POLLIN;
    if (readable && woken)
        return Wait::Both;
    if (readable)
        return Wait::Readable;
    // A timeout with nothing ready also ends here as Woken.
    return Wait::Woken;
}

void MsgSocket::Wake() const
{
    // Each write adds one to the eventfd counter and makes its descriptor readable for
    // WaitForWork.
    const std::uint64_t one = 1;
    (void)!write(wakeFd_, &one, sizeof one);
}

bool MsgSocket::Receive(std::string& out, std::size_t maxBytes, bool& truncated, std::size_t& size) const
{
    out.resize(maxBytes);
    ssize_t n;
    do {
        // MSG_TRUNC makes recv return the datagram's full length even beyond the buffer, and
        // MSG_DONTWAIT turns an empty queue into a false result. For example, with maxBytes 4096 a
        // 5000-byte datagram gives size 5000, truncated true and 4096 bytes in out.
        n = recv(fd_, out.data(), out.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        out.clear();
        return false;
    }
    size = std::size_t(n);
    truncated = size > maxBytes;
    out.resize(std::min(size, maxBytes));
    return true;
}

} // namespace qn
