// crash-probe <kind> <thread> | install-twice
// Test helper: installs the crash handler like the program does, then crashes
// on purpose on the named thread. Prints "pid <n>" and "tid <n>" of the
// crashing thread first, so that a test can compare the crash record.
//   kind:   segv abort fpe ill bus trap, or foreign (a crash inside a library
//           built without frame pointers, on a thread of its own)
//   thread: ui (the main thread), link (the socket.io client's network thread,
//           in its fail listener), worker (a thread started with StartThread)
#include "host/CrashHandler.h"
#include "link/sio_client.h"
#include "platform/CrashTest.h"
#include "platform/ExecutableImage.h"
#include "platform/thread/SignalStack.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

extern "C" void qn_foreign_crash_on_own_thread(void);

namespace {

void Crash(const char* kind)
{
    std::printf("tid %ld\n", static_cast<long>(syscall(SYS_gettid)));
    std::fflush(stdout);
    if (std::strcmp(kind, "foreign") == 0) {
        qn_foreign_crash_on_own_thread();
        return;
    }
    qn::CrashTest::Crash(qn::CrashTest::FromText(kind));
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint32_t first = qn::InstallCrashHandler(qn::ExecutableImage::Base());
    if (argc == 2 && std::strcmp(argv[1], "install-twice") == 0) {
        const std::uint32_t second = qn::InstallCrashHandler(qn::ExecutableImage::Base());
        std::printf("%x %x\n", first, second);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: crash-probe <segv|abort|fpe|ill|bus|trap|foreign> <ui|link|worker>\n");
        return 2;
    }
    const char* kind = argv[1];
    const std::string thread = argv[2];
    std::printf("pid %ld\n", static_cast<long>(getpid()));
    if (thread == "ui") {
        Crash(kind);
    } else if (thread == "worker") {
        qn::StartThread([kind] { Crash(kind); }).join();
    } else if (thread == "link") {
        sio::client client;
        client.set_fail_listener([kind] { Crash(kind); });
        client.connect("http://127.0.0.1:1", "/socket.io");  // refused: the fail listener runs on the network thread
        std::this_thread::sleep_for(std::chrono::seconds(30));
    }
    std::fprintf(stderr, "crash-probe: still alive\n");
    return 3;
}
