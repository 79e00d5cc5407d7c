// quillnote-msg: sends the IME's configuration messages to every process of
// the user that takes part in the IME's message centre (Quillnote among them).
//
//   quillnote-msg change KEY=VALUE...   a configuration change, one entry per argument
//                                       (the value as it is; see host/ConfigChange.h)
//   quillnote-msg change-text TEXT      a change description as it is, unchecked
//   quillnote-msg reload                the configuration is to be read again
//   quillnote-msg clock                 the clock deviation is to be read again
//   --repeat N                          sends it N times; "{n}" in a change becomes 1..N
//
// Prints how many processes took the message; exit code 0 when it went out
// (to however many processes), 1 when it could not, 2 for a wrong command line.
#include "host/CConfigMsgDispatcher.h"
#include "host/CWinMsgCenter.h"
#include "host/ConfigChange.h"
#include "host/Log.h"
#include "host/RegisteredMessage.h"
#include "platform/Utf16.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace qn {
namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: quillnote-msg [--repeat N] change KEY=VALUE...\n"
                 "       quillnote-msg [--repeat N] change-text TEXT\n"
                 "       quillnote-msg reload | clock\n");
    return 2;
}

std::string Numbered(std::string text, unsigned n)
{
    for (size_t at; (at = text.find("{n}")) != std::string::npos;)
        text.replace(at, 3, std::to_string(n));
    return text;
}

int Run(int argc, char** argv)
{
    unsigned repeat = 1;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
            repeat = unsigned(std::strtoul(argv[++i], nullptr, 10));
            if (repeat == 0 || repeat > 1000000)
                return Usage();
        } else {
            args.emplace_back(argv[i]);
        }
    }
    if (args.empty())
        return Usage();
    const std::string verb = args[0];
    std::string changeText;
    if (verb == "change") {
        if (args.size() < 2)
            return Usage();
        ConfigChange::Entries entries;
        for (size_t i = 1; i < args.size(); ++i) {
            const size_t eq = args[i].find('=');
            if (eq == std::string::npos)
                return Usage();
            entries.emplace_back(Utf8ToWide(args[i].substr(0, eq)), Utf8ToWide(args[i].substr(eq + 1)));
        }
        changeText = Utf16ToUtf8(ConfigChange::Format(entries));
        std::string why;
        if (!ConfigChange::Parse(Utf8ToUtf16(Numbered(changeText, 1)), &why)) {
            std::fprintf(stderr, "quillnote-msg: not a valid change: %s\n", why.c_str());
            return 2;
        }
    } else if (verb == "change-text") {
        if (args.size() != 2)
            return Usage();
        changeText = args[1];
    } else if ((verb != "reload" && verb != "clock") || args.size() != 1) {
        return Usage();
    }

    CWinMsgCenter center;
    if (!center.Start()) {
        std::fprintf(stderr, "quillnote-msg: the message folder cannot be used\n");
        return 1;
    }
    const std::uint32_t change = RegisteredMessage::Register(CConfigMsgDispatcher::kConfigChangeName);
    const std::uint32_t reload = RegisteredMessage::Register(CConfigMsgDispatcher::kConfigReloadName);
    const std::uint32_t clock = RegisteredMessage::Register(CConfigMsgDispatcher::kClockChangeName);

    // Every send is queued at once; the centre sends them in order. The last one tells when all went.
    WinMsgSendSummary total;
    std::promise<void> allDone;
    unsigned remaining = repeat;
    std::mutex mutex;
    const auto done = [&](const WinMsgSendSummary& s) {
        std::lock_guard lock(mutex);
        total.sent += s.sent;
        total.timedOut += s.timedOut;
        total.gone += s.gone;
        total.failed += s.failed;
        if (--remaining == 0)
            allDone.set_value();
    };
    for (unsigned n = 1; n <= repeat; ++n) {
        if (!changeText.empty())
            center.SendText(change, Utf8ToUtf16(Numbered(changeText, n)), done);
        else
            center.PostToAll(verb == "reload" ? reload : clock, 0, 0, done);
    }
    allDone.get_future().wait();
    center.Shutdown();
    std::printf("sent %u time(s): %u delivered, %u timed out, %u to processes gone, %u failed\n", repeat, total.sent,
                total.timedOut, total.gone, total.failed);
    return total.failed ? 1 : 0;
}

} // namespace
} // namespace qn

int main(int argc, char** argv)
{
    qn::ConfigureLogging();
    return qn::Run(argc, argv);
}
