#pragma once
// One running instance per user: an exclusive lock on a file in the runtime
// folder, and a local socket beside it on which the running instance answers
// requests from later processes (quit, bring the window forward). A request
// is synchronous: the sender waits until the instance has handled it.
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace qn {

class SingleInstance {
public:
    enum class Request : char { Quit = 'Q', BringForward = 'F' };
    using Handler = std::function<void(Request)>;

    // name: the lock file's name in Folders::RuntimeDir(); the socket is name + ".sock".
    explicit SingleInstance(std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the lock without waiting. False when another process holds it.
    // Any failure to open the lock file counts as first instance (the program runs without it).
    bool TryLock();
    bool Locked() const { return lockFd_ >= 0; }

    // Starts answering requests on the calling (UI) thread; needs a Qt event loop.
    bool Listen(Handler handler);
    // Stops answering requests; the lock stays.
    void StopListening();
    // Stops answering and releases the lock.
    void Close();

    // Sends a request to the running instance and waits for its answer.
    // False when no instance listens or it did not answer within timeoutMs.
    static bool SendRequest(const std::string& name, Request request, int timeoutMs = 5000);

    static std::string LockPath(const std::string& name);
    static std::string SocketPath(const std::string& name);

private:
    void OnAccept();
    void OnReadable(int fd);

    std::string name_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    Handler handler_;
    std::unique_ptr<QSocketNotifier> acceptNotifier_;
};

} // namespace qn
