/*
 * Hands the remembered PNG to an external keeper process on X11. HandOver checks the platform and
 * clipboard ownership, then spawns the keeper with one end of a socket pair as its stdin and
 * stdout. It writes the picture, half-closes the socket and waits within the bound for a "ready
 * <pid>" line. Remember must come before HandOver, and a successful handover clears the bytes.
 */
#include "platform/ClipboardKeeper.h"

#include "platform/InstallLayout.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <cerrno>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qn {

namespace {

// Sends everything or fails; MSG_NOSIGNAL: a keeper that died must not kill us.
bool SendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // A partial send resumes from `sent`; EINTR retries without advancing.
        const ssize_t n = send(fd, data.constData() + sent, static_cast<size_t>(data.size() - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        sent += n;
    }
    return true;
}

// Reads the keeper's one-line answer until `deadline`.
QByteArray ReadAnswer(int fd, const QElapsedTimer& clock, qint64 boundMs)
{
    QByteArray answer;
    while (!answer.contains('\n')) {
        // The bound counts from the clock started in HandOver, so the spawn and the send have
        // already used part of it: a 3000 ms bound with 400 ms spent leaves 2600 ms here.
        const qint64 left = boundMs - clock.elapsed();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        // A time-out, a poll error or a closed socket ends the read with whatever arrived,
        // possibly no full line.
        if (r <= 0)
            break;
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        answer.append(buffer, n);
    }
    return answer;
}

} // namespace

void ClipboardKeeper::Remember(const QByteArray& png)
{
    png_ = png;
}

void ClipboardKeeper::Forget()
{
    png_.clear();
}

QString ClipboardKeeper::KeeperPath()
{
    const QString fromEnvironment = qEnvironmentVariable("QN_CLIPKEEPER");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QString::fromStdString(InstallLayout::HelperProgram("quillnote-clipkeeper"));
}

const char* ClipboardKeeper::Describe(Result result)
{
    switch (result) {
    case Result::Kept: return "kept by quillnote-clipkeeper";
    case Result::NothingToKeep: return "nothing of ours on the clipboard";
    case Result::NotX11: return "not X11";
    case Result::NoKeeper: return "quillnote-clipkeeper cannot be started";
    case Result::Failed: return "quillnote-clipkeeper did not take the clipboard";
    }
    return "unknown";
}

ClipboardKeeper::Result ClipboardKeeper::HandOver(std::chrono::milliseconds bound)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return Result::NotX11;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (png_.isEmpty() || !clipboard->ownsClipboard())
        return Result::NothingToKeep;

    QElapsedTimer clock;
    clock.start();

    const QByteArray path = QFile::encodeName(KeeperPath());
    // A helper without the execute bit reports NoKeeper before any socket is created.
    if (access(path.constData(), X_OK) != 0)
        return Result::NoKeeper;
    int fds[2];
    // SOCK_CLOEXEC keeps both ends out of the keeper except through the dup2 copies onto stdin and
    // stdout, which do not carry the flag.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return Result::NoKeeper;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's end at once, so the keeper's exit shows up as end-of-file in
    // ReadAnswer.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return Result::NoKeeper;
    }
    const bool sent = SendAll(fds[0], png_);
    // Half-closing the write side marks the end of the picture while the answer can still be read.
    shutdown(fds[0], SHUT_WR);
    const QByteArray answer = sent ? ReadAnswer(fds[0], clock, bound.count()) : QByteArray();
    close(fds[0]);
    // The started process forks the keeper off and ends at once.
    int status = 0;
    // Reaps the started process so it leaves no zombie; EINTR retries the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answer.startsWith("ready "))
        return Result::Failed;
    // Example: the answer "ready 4321\n" gives keeperPid_ 4321; the bytes after "ready " are
    // trimmed before conversion.
    keeperPid_ = answer.mid(6).trimmed().toLong();

    // Let Qt see its SelectionClear, so its own exit does not wait for a
    // clipboard manager on our behalf.
    while (clipboard->ownsClipboard() && clock.elapsed() < bound.count())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
    png_.clear();
    return Result::Kept;
}

} // namespace qn
