#include "host/CrashHandler.h"

#include "host/VTExceptionContext.h"
#include "platform/CrashSignals.h"
#include "platform/ExecutableImage.h"
#include "platform/Folders.h"
#include "platform/InstallLayout.h"
#include "platform/PreparedProcess.h"
#include "platform/ProcessCommandLine.h"
#include "platform/SharedMemory.h"
#include "platform/thread/SignalStack.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace qn {
namespace {

constexpr std::size_t kMaxRanges = 32;
constexpr int kMaxFrames = 4096;
constexpr std::size_t kStackScanBytes = 64 * 1024;

// Everything the handler needs, prepared at installation. Never destroyed:
// a crash during static destruction must still find it.
struct CrashState {
    std::mutex installMutex;
    bool installed = false;
    std::uintptr_t moduleBase = 0;
    ExecutableImage::Range ranges[kMaxRanges] = {};
    std::size_t rangeCount = 0;
    char memoryPath[SharedMemory::kMaxPath] = {};
    PreparedProcess reporter;
    VTExceptionContext record = {};
};

CrashState& State()
{
    static CrashState* state = new CrashState();
    return *state;
}

struct DisableAtExit {
    ~DisableAtExit() { CrashSignals::Disable(); }
};

bool InOwnImage(std::uintptr_t address, bool codeOnly = false)
{
    const CrashState& s = State();
    for (std::size_t i = 0; i < s.rangeCount; ++i)
        if (address >= s.ranges[i].start && address < s.ranges[i].end && (!codeOnly || s.ranges[i].executable))
            return true;
    return false;
}

// Libraries built without frame pointers (the C library's abort among them)
// use the frame register for data, so the chain breaks in them. Then a return
// address into our code on the live stack (a word in our code right after a
// call instruction) tells that our code called what crashed.
bool StackHoldsOwnReturnAddress(std::uintptr_t stack)
{
    // Page by page: the end of the stack is where a read first fails.
    constexpr std::uintptr_t kPage = 4096;
    std::uint64_t words[kPage / sizeof(std::uint64_t)];
    stack &= ~std::uintptr_t(7);
    for (std::uintptr_t page = stack & ~(kPage - 1); page < stack + kStackScanBytes; page += kPage) {
        if (!CrashSignals::ReadMemory(page, words, sizeof words))
            return false;
        for (std::size_t i = page < stack ? (stack - page) / sizeof(std::uint64_t) : 0; i < std::size(words); ++i)
            if (InOwnImage(static_cast<std::uintptr_t>(words[i]), true) &&
                CrashSignals::FollowsCall(static_cast<std::uintptr_t>(words[i])))
                return true;
    }
    return false;
}

// The instruction pointer, then each return address along the frame-pointer
// chain, as long as the chain is readable, aligned and grows upward; then the
// live stack.
bool InvolvesOwnCode(const void* ucontext)
{
    if (State().moduleBase == 0)
        return true;
    if (InOwnImage(CrashSignals::InstructionPointer(ucontext)))
        return true;
    std::uintptr_t frame = CrashSignals::FramePointer(ucontext);
    for (int depth = 0; depth < kMaxFrames; ++depth) {
        std::uint64_t words[2];
        if (frame == 0 || frame % sizeof(void*) != 0 || !CrashSignals::ReadMemory(frame, words, sizeof words))
            break;
        if (InOwnImage(static_cast<std::uintptr_t>(words[1])))
            return true;
        if (words[0] <= frame)
            break;
        frame = static_cast<std::uintptr_t>(words[0]);
    }
    return StackHoldsOwnReturnAddress(CrashSignals::StackPointer(ucontext));
}

bool Report(const CrashSignals::Crash& crash)
{
    if (crash.signal == SIGTRAP)
        return false;  // a breakpoint belongs to the debugger
    CrashState& s = State();
    if (!s.reporter.Prepared() || !InvolvesOwnCode(crash.ucontext))
        return false;

    VTExceptionContext& r = s.record;
    r.processId = static_cast<std::uint32_t>(getpid());
    r.threadId = static_cast<std::uint32_t>(crash.threadId);
    r.exceptionPointers = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(crash.ucontext));
    r.exceptionCode = static_cast<std::uint32_t>(crash.signal);
    r.exceptionAddress = static_cast<std::uint32_t>(CrashSignals::InstructionPointer(crash.ucontext));
    LinuxCrashContext context;
    CrashSignals::FillContext(crash, context);
    std::memset(r.context, 0, sizeof r.context);
    std::memcpy(r.context, &context, sizeof context);

    if (!SharedMemory::Create(s.memoryPath, &r, sizeof r))
        return false;
    const PreparedProcess::Result result = s.reporter.Run(kCrashReporterBoundMs);
    SharedMemory::Remove(s.memoryPath);
    return result != PreparedProcess::Result::NotStarted;
}

void CopyText(char16_t* out, std::size_t capacity, std::u16string_view text)
{
    const std::size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, out);
    std::fill(out + n, out + capacity, u'\0');
}

} // namespace

std::uint32_t InstallCrashHandler(std::uintptr_t moduleBase)
{
    CrashState& s = State();
    std::lock_guard lock(s.installMutex);
    if (s.installed)
        return kCrashHandlerAlreadyInstalled;
    s.installed = true;
    s.moduleBase = moduleBase;

    const std::string executable = Folders::ExecutablePath();
    const std::size_t slash = executable.rfind('/');
    if (slash == std::string::npos)
        return kCrashHandlerNoFolder;
    // Beside the executable in a build tree, in the helper folder when installed.
    const std::string reporter = InstallLayout::HelperProgram("bugreport");

    if (moduleBase) {
        const std::vector<ExecutableImage::Range> ranges = ExecutableImage::Ranges(moduleBase);
        s.rangeCount = std::min(ranges.size(), kMaxRanges);
        std::copy_n(ranges.begin(), s.rangeCount, s.ranges);
    }
    CopyText(s.record.commandLine, VTExceptionContext::kCommandLineChars,
             WideToUtf16(ProcessCommandLine::Join(ProcessCommandLine::OwnArguments())));
    CopyText(s.record.reservedText, VTExceptionContext::kTextChars, u"");
    CopyText(s.record.moduleName, VTExceptionContext::kTextChars, kCrashModuleName);

    const std::string memoryName = kCrashMemoryPrefix + std::to_string(static_cast<unsigned>(getpid()));
    SharedMemory::PathOf(memoryName.c_str(), s.memoryPath);
    s.reporter.Prepare(reporter, {"--smname=" + memoryName});

    static SignalStack* mainThreadStack = new SignalStack();  // kept for the thread's whole life
    (void)mainThreadStack;
    CrashSignals::Install(Report);
    static DisableAtExit disableAtExit;
    return kCrashHandlerInstalled;
}

} // namespace qn
