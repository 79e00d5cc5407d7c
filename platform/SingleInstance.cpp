/*
 * Keeps one instance per user with a non-blocking flock on a file in the runtime folder, and
 * serves one-byte requests on a Unix stream socket next to it. Listen replaces any old socket
 * file, binds, and hooks a Qt notifier on the listening descriptor; OnAccept drains pending
 * connections and gives each a read notifier whose first activation reads one byte, runs the
 * handler for a known request and answers 'K'. SendRequest is the client side: connect, send the
 * byte, then wait for the answer until a deadline.
 */
#include "platform/SingleInstance.h"

#include "platform/Folders.h"
#include "platform/UnixSocketAddress.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {
namespace {

constexpr char kAnswer = 'K';

// Waits for fd to become ready for the given events; false on time-out or error.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The remaining time is recomputed each pass, so a poll cut short by EINTR resumes with
        // what is left rather than the full time-out; under one millisecond left truncates to 0
        // and counts as expired.
        if (left.count() <= 0)
            return false;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        // Readiness without the requested event, such as only POLLHUP after the peer closed,
        // counts as failure.
        if (r > 0)
            return (p.revents & events) != 0;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() { Close(); }

std::string SingleInstance::LockPath(const std::string& name) { return Folders::Join(Folders::RuntimeDir(), name); }

std::string SingleInstance::SocketPath(const std::string& name) { return LockPath(name) + ".sock"; }

bool SingleInstance::TryLock()
{
    if (lockFd_ >= 0)
        return true;
    int fd = ::open(LockPath(name_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Failing to open the lock file returns true without setting lockFd_, so Locked() then reports
    // false.
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another holder; any other flock error is treated like success,
        // again without keeping the descriptor.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    lockFd_ = fd;
    return true;
}

bool SingleInstance::Listen(Handler handler)
{
    handler_ = std::move(handler);
    const std::string path = SocketPath(name_);
    sockaddr_un addr;
    if (!UnixSocketAddress(path, addr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // We hold the lock, so a socket file left behind belongs to a dead instance.
    ::unlink(path.c_str());
    // A 0077 umask makes bind create the socket file accessible to the owner only; the old mask is
    // restored right after.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    acceptNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(acceptNotifier_.get(), &QSocketNotifier::activated, [this] { OnAccept(); });
    return true;
}

void SingleInstance::OnAccept()
{
    for (;;) {
        // Accepts until the call fails; on the non-blocking socket that happens with EAGAIN once
        // no connection is pending.
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            return;
        // The request byte follows the connect at once; a peer that sends nothing is dropped.
        auto* notifier = new QSocketNotifier(client, QSocketNotifier::Read, acceptNotifier_.get());
        QObject::connect(notifier, &QSocketNotifier::activated, [this, notifier, client] {
            // Disabled at once so a second activation, before deleteLater takes effect, cannot
            // read the same descriptor after it is closed.
            notifier->setEnabled(false);
            notifier->deleteLater();
            OnReadable(client);
        });
    }
}

void SingleInstance::OnReadable(int fd)
{
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    // An unknown byte, an empty read or a read error gets no answer, so the sender's wait ends in
    // failure.
    if (n == 1 && (byte == static_cast<char>(Request::Quit) || byte == static_cast<char>(Request::BringForward))) {
        if (handler_)
            handler_(static_cast<Request>(byte));
        ::send(fd, &kAnswer, 1, MSG_NOSIGNAL);
    }
    ::close(fd);
}

void SingleInstance::StopListening()
{
    // The notifier goes first so it does not watch a closed descriptor; as parent of the
    // per-client notifiers it also deletes those.
    acceptNotifier_.reset();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(SocketPath(name_).c_str());
    }
    handler_ = nullptr;
}

void SingleInstance::Close()
{
    StopListening();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

bool SingleInstance::SendRequest(const std::string& name, Request request, int timeoutMs)
{
    sockaddr_un addr;
    if (!UnixSocketAddress(SocketPath(name), addr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const char byte = static_cast<char>(request);
    // MSG_NOSIGNAL keeps a listener that has gone away from raising SIGPIPE in the sender.
    ok = ok && ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1;
    char answer = 0;
    ok = ok && WaitFor(fd, POLLIN, deadline) && ::recv(fd, &answer, 1, 0) == 1 && answer == kAnswer;
    ::close(fd);
    return ok;
}

} // namespace qn
