/*
 * Turns the facts of one crash into a plain-text report and stores it. Format copies the record's
 * raw context into a LinuxCrashContext, then writes header lines, the signal and its code, the
 * registers, and one backtrace per thread in the order Facts gives. Keep writes that text
 * atomically into the crashes folder and prunes the folder to the newest kKept reports.
 */
#include "CrashReport.h"

#include "host/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Utf16.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {
namespace {

// Fixed width: every value prints as 0x plus 16 hex digits, so the register columns line up.
std::string Hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// Stops at the first zero but never past capacity, so a field that fills its whole array without a
// terminator still ends at the array's end.
std::string Text16(const char16_t* text, std::size_t capacity)
{
    std::size_t n = 0;
    while (n < capacity && text[n])
        ++n;
    return Utf16ToUtf8(std::u16string_view(text, n));
}

std::string LocalTime(std::time_t when)
{
    std::tm tm{};
    localtime_r(&when, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm);
    return text;
}

// Prints the 23 saved registers three to a line. i % 3 == 2 ends lines after indices 2, 5, … 20,
// which leaves 21 and 22 on the last line; the final newline closes it.
void AppendRegisters(std::string& out, const LinuxCrashContext& c)
{
#if defined(__x86_64__)
    static const char* const names[23] = {"r8",  "r9",  "r10", "r11", "r12", "r13",    "r14",    "r15",
                                          "rdi", "rsi", "rbp", "rbx", "rdx", "rax",    "rcx",    "rsp",
                                          "rip", "eflags", "csgsfs", "err", "trapno", "oldmask", "cr2"};
    for (int i = 0; i < 23; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  %-8s %s%s", names[i], Hex(c.gregs[i]).c_str(), i % 3 == 2 ? "\n" : "");
        out += line;
    }
    out += "\n";
#else
    (void)c;
    out += "  (not recorded on this machine)\n";
#endif
}

} // namespace

const char* CrashReport::SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

// SI_USER, SI_TKILL and SI_QUEUE mean the same for any signal, so they are tested first. The
// kernel codes below reuse small numbers across signals, so each is matched together with its
// signal. An unknown pair gives "", which Format tests before printing.
const char* CrashReport::CodeName(int signal, int code)
{
    switch (code) {
    case SI_USER: return "SI_USER (sent by kill)";
    case SI_TKILL: return "SI_TKILL (sent by the process itself)";
    case SI_QUEUE: return "SI_QUEUE";
    default: break;
    }
    if (signal == SIGSEGV && code == SEGV_MAPERR) return "SEGV_MAPERR (address not mapped)";
    if (signal == SIGSEGV && code == SEGV_ACCERR) return "SEGV_ACCERR (no access)";
    if (signal == SIGBUS && code == BUS_ADRALN) return "BUS_ADRALN";
    if (signal == SIGBUS && code == BUS_ADRERR) return "BUS_ADRERR (no object behind the address)";
    if (signal == SIGBUS && code == BUS_OBJERR) return "BUS_OBJERR";
    if (signal == SIGILL && code == ILL_ILLOPC) return "ILL_ILLOPC (illegal opcode)";
    if (signal == SIGILL && code == ILL_ILLOPN) return "ILL_ILLOPN";
    if (signal == SIGILL && code == ILL_PRVOPC) return "ILL_PRVOPC";
    if (signal == SIGFPE && code == FPE_INTDIV) return "FPE_INTDIV (integer divide by zero)";
    if (signal == SIGFPE && code == FPE_INTOVF) return "FPE_INTOVF (integer overflow)";
    if (signal == SIGFPE && code == FPE_FLTDIV) return "FPE_FLTDIV";
    if (signal == SIGFPE && code == FPE_FLTINV) return "FPE_FLTINV";
    return "";
}

std::string CrashReport::Format(const Facts& f)
{
    const VTExceptionContext& r = *f.record;
    LinuxCrashContext c;
    // Copying rather than casting means record.context only has to hold sizeof(LinuxCrashContext)
    // bytes; it does not have to be aligned for the struct.
    std::memcpy(&c, r.context, sizeof c);
    std::string out;
    out += "Quillnote crash report\n";
    out += "Time:          " + LocalTime(f.when) + "\n";
    out += "Program:       " + Text16(r.moduleName, VTExceptionContext::kTextChars) + " " + f.version + "\n";
    out += "Executable:    " + f.executable + "\n";
    out += "Process:       " + std::to_string(r.processId) + ", crashed thread " + std::to_string(r.threadId) + "\n";
    out += "Signal:        " + std::string(SignalName(int(r.exceptionCode))) + " (" + std::to_string(r.exceptionCode) +
           "), code " + std::to_string(c.code);
    if (*CodeName(int(r.exceptionCode), c.code))
        out += " " + std::string(CodeName(int(r.exceptionCode), c.code));
    out += "\n";
    // A sent signal carries the sender in place of an address.
    out += "Fault address: " + (c.code > 0 ? Hex(c.faultAddress) : std::string("none (the signal was sent)")) + "\n";
#if defined(__x86_64__)
    // gregs[16] is the slot that AppendRegisters labels rip.
    out += "Instruction:   " + Hex(c.gregs[16]) + "\n";
#endif
    out += "Command line:  " + Text16(r.commandLine, VTExceptionContext::kCommandLineChars) + "\n";
    out += "\nRegisters:\n";
    AppendRegisters(out, c);

    out += "\nThreads (" + std::to_string(f.threads.size()) + "):\n";
    if (f.threads.empty())
        out += "  no backtraces: " + (f.stacksError.empty() ? std::string("unknown reason") : f.stacksError) + "\n";
    for (const ThreadStacks::Thread& t : f.threads) {
        out += "\nThread " + std::to_string(t.tid) + " \"" + t.name + "\"" + (t.crashed ? " (crashed)" : "") + ":\n";
        if (t.frames.empty())
            out += "  no frames: " + t.error + "\n";
        for (std::size_t i = 0; i < t.frames.size(); ++i) {
            const ThreadStacks::Frame& fr = t.frames[i];
            char head[64];
            std::snprintf(head, sizeof head, "  #%-2zu %s ", i, Hex(fr.pc).c_str());
            out += head;
            out += fr.function.empty() ? "??" : fr.function + "+" + std::to_string(fr.offset);
            if (!fr.module.empty())
                out += " [" + fr.module + "]";
            if (!fr.source.empty())
                out += " " + fr.source;
            out += "\n";
        }
    }
    return out;
}

// Returns empty only when the folder or the report cannot be written. Failures while pruning old
// reports do not change the result.
std::string CrashReport::Keep(const std::string& folder, const std::string& name, const std::string& text)
{
    if (!Folders::EnsureFolder(folder))
        return {};
    chmod(folder.c_str(), 0700);
    const std::string path = Folders::Join(folder, name + ".txt");
    const bool written = WriteFileAtomically(
        path, [&text](std::FILE* f) { return std::fwrite(text.data(), 1, text.size(), f) == text.size(); });
    if (!written)
        return {};

    // Newest first by modification time (then by name); everything past kKept goes.
    struct Entry {
        std::string path;
        struct timespec time;
    };
    std::vector<Entry> reports;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir)) {
            const std::string file = e->d_name;
            // Only names longer than ".txt" that end in it count, so a file named just ".txt" is
            // skipped.
            if (file.size() < 5 || file.compare(file.size() - 4, 4, ".txt") != 0)
                continue;
            struct stat st {};
            const std::string full = Folders::Join(folder, file);
            // lstat with S_ISREG skips symbolic links and folders, so pruning unlinks only regular
            // files.
            if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                reports.push_back({full, st.st_mtim});
        }
        closedir(dir);
    }
    std::sort(reports.begin(), reports.end(), [](const Entry& a, const Entry& b) {
        if (a.time.tv_sec != b.time.tv_sec)
            return a.time.tv_sec > b.time.tv_sec;
        if (a.time.tv_nsec != b.time.tv_nsec)
            return a.time.tv_nsec > b.time.tv_nsec;
        return a.path > b.path;
    });
    // With 23 reports, indices 20 to 22 (the three oldest) are unlinked. With kKept or fewer
    // reports, nothing is removed.
    for (std::size_t i = kKept; i < reports.size(); ++i)
        unlink(reports[i].path.c_str());
    return path;
}

} // namespace qn
