// bugreport --smname=vtbugreport_<pid>
// The IME's crash reporter: started by a crashed Quillnote, which waits for it.
// Reads the crash record from the shared-memory block, takes a backtrace of
// every thread of the waiting process, and keeps a text report in the
// "crashes" folder of the program's data folder (the newest 20 are kept).
// Its whole run is bounded, after which the crashed program goes on dying.
#include "CrashReport.h"
#include "ThreadStacks.h"
#include "host/ImeFolders.h"
#include "host/Log.h"
#include "host/VTExceptionContext.h"
#include "platform/SharedMemory.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace qn {
namespace {

constexpr LogModule kLogBugReport{L"bugreport"};
constexpr unsigned kRunLimitSeconds = 20;
constexpr int kPermissionWaitMs = 2000;

// "vtbugreport_<pid>" → pid, or 0.
pid_t PidOfName(const std::string& name)
{
    const std::string prefix = kCrashMemoryPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 10)
        return 0;
    unsigned long long pid = 0;
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        pid = pid * 10 + unsigned(name[i] - '0');
    }
    return pid > 0 && pid < (1ull << 31) ? static_cast<pid_t>(pid) : 0;
}

std::string ExecutableOf(pid_t pid)
{
    char path[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string ReportName(const std::string& program, std::time_t when, pid_t pid)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    return program + "-" + stamp + "-" + std::to_string(pid);
}

int Run(int argc, char** argv)
{
    std::string name;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--smname=", 9) == 0)
            name = argv[i] + 9;
    const pid_t pid = PidOfName(name);
    if (!pid) {
        Log(48, kLogBugReport, L"usage: bugreport --smname=vtbugreport_<pid> (got \"%S\")", name.c_str());
        std::fprintf(stderr, "usage: bugreport --smname=vtbugreport_<pid>\n");
        return 2;
    }
    const auto bytes = SharedMemory::Read(name, sizeof(VTExceptionContext) + 1);
    if (!bytes) {
        Log(48, kLogBugReport, L"crash record %S not found", name.c_str());
        return 1;
    }
    if (bytes->size() != sizeof(VTExceptionContext)) {
        Log(48, kLogBugReport, L"crash record %S has %u bytes instead of %u: refused", name.c_str(),
            unsigned(bytes->size()), unsigned(sizeof(VTExceptionContext)));
        return 1;
    }
    VTExceptionContext record;
    std::memcpy(&record, bytes->data(), sizeof record);
    if (std::u16string_view(record.moduleName) != kCrashModuleName || record.processId != std::uint32_t(pid)) {
        Log(48, kLogBugReport, L"crash record %S is not one of quillnote process %d: refused", name.c_str(), int(pid));
        return 1;
    }

    CrashReport::Facts facts;
    facts.record = &record;
    facts.when = std::time(nullptr);
    facts.version = QN_VERSION;
    facts.executable = ExecutableOf(pid);
    LinuxCrashContext context;
    std::memcpy(&context, record.context, sizeof context);
    {
        ThreadStacks stacks;
        if (stacks.Freeze(pid, kPermissionWaitMs))
            facts.threads = stacks.Capture(pid_t(record.threadId), context);
        facts.stacksError = stacks.Error();
    }

    std::string program = facts.executable.substr(facts.executable.rfind('/') + 1);
    if (program.empty())
        program = "Quillnote";
    const std::string folder = ImeFolders::UserData() + program + "/crashes";
    const std::string path = CrashReport::Keep(folder, ReportName(program, facts.when, pid), CrashReport::Format(facts));
    if (path.empty()) {
        Log(48, kLogBugReport, L"crash report of process %d could not be written into %S", int(pid), folder.c_str());
        return 1;
    }
    Log(32, kLogBugReport, L"crash report of process %d written to %S", int(pid), path.c_str());
    std::fprintf(stderr, "%s crashed; the crash report is in %s\n", program.c_str(), path.c_str());
    return 0;
}

} // namespace
} // namespace qn

int main(int argc, char** argv)
{
    // Never hang: after this the system ends us, and the crashed program goes on dying.
    alarm(qn::kRunLimitSeconds);
    qn::ConfigureLogging();
    return qn::Run(argc, argv);
}
