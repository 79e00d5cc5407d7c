// quillnote-clipkeeper: reads a PNG picture from standard input, detaches,
// takes the X11 CLIPBOARD selection and answers "ready" or "failed" on standard
// output ("ready <pid>"). It then hands the picture to a clipboard manager when one runs, and
// otherwise serves it itself until another client takes the clipboard.
#include "platform/ClipboardServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxPicture = 64u << 20;
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";

bool ReadAll(int fd, std::string& out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (out.size() + static_cast<std::size_t>(n) > kMaxPicture)
            return false;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void Answer(const char* text)
{
    const std::size_t length = std::strlen(text);
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, text, length);
}

// A process that outlives its starter must not hold the starter's terminal or pipes open.
void DetachStreams()
{
    const int null = open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        close(null);
}

} // namespace

int main(int argc, char** argv)
{
    // --foreground keeps the process attached (for tests that watch it).
    const bool foreground = argc > 1 && std::strcmp(argv[1], "--foreground") == 0;

    std::string png;
    if (!ReadAll(STDIN_FILENO, png) || png.compare(0, 8, kPngSignature, 8) != 0) {
        std::fprintf(stderr, "quillnote-clipkeeper: standard input is not a PNG picture\n");
        Answer("failed\n");
        return 2;
    }
    if (!foreground) {
        const pid_t child = fork();
        if (child < 0) {
            Answer("failed\n");
            return 1;
        }
        if (child > 0)
            return 0;   // the starter reaps this at once; the child lives on
        setsid();
    }

    qn::ClipboardServer server(std::move(png));
    if (!server.Open() || !server.TakeOwnership()) {
        Answer("failed\n");
        return 1;
    }
    const std::string ready = "ready " + std::to_string(getpid()) + "\n";
    Answer(ready.c_str());
    DetachStreams();

    using namespace std::chrono_literals;
    if (server.HandToManager(3s) == qn::ClipboardServer::Handover::Saved)
        return 0;
    // A year is "until the clipboard is taken" for any practical session.
    server.ServeUntilLost(std::chrono::hours(24 * 365));
    return 0;
}
