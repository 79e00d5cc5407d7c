/*
 * Takes backtraces of every thread of another process with ptrace and libdwfl. Freeze seizes and
 * stops the threads listed in /proc and records them in held_. Capture then opens a libdwfl
 * session whose callbacks read the process's memory and registers and are handed the held threads,
 * the crashed one first. Release detaches them, and the destructor calls it as well. The only
 * state the callbacks share is Session, which holds the thread list, its cursor and the frame
 * vector that OnFrame fills.
 */
#include "ThreadStacks.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <elfutils/libdwfl.h>
#include <fstream>
#include <memory>
#include <set>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <thread>

namespace qn {
namespace {

std::vector<pid_t> ListThreads(pid_t pid)
{
    std::vector<pid_t> tids;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!dir)
        return tids;
    while (const dirent* entry = readdir(dir)) {
        // The task folder also lists "." and "..", which atoi turns into 0; the tid > 0 test drops
        // them.
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid > 0)
            tids.push_back(tid);
    }
    closedir(dir);
    return tids;
}

std::string ThreadName(pid_t pid, pid_t tid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::string Demangle(const char* name)
{
    if (!name)
        return {};
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, freed here with free. Names it rejects, such as
    // plain C symbols, are returned unchanged.
    std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

std::string BaseName(const char* path)
{
    if (!path)
        return {};
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// What the libdwfl callbacks need to know.
struct Session {
    pid_t pid;
    pid_t crashed;
    const LinuxCrashContext* context;
    std::vector<pid_t> tids;
    std::size_t next = 0;
    Dwfl* dwfl = nullptr;
    // Points into the Thread that Capture is filling; Capture repoints it before each thread is
    // unwound.
    std::vector<ThreadStacks::Frame>* frames = nullptr;
};

// libdwfl calls this until it returns 0. Each call hands out the next tid and passes the session
// as that thread's argument.
pid_t NextThread(Dwfl*, void* arg, void** threadArg)
{
    auto* s = static_cast<Session*>(arg);
    if (s->next >= s->tids.size())
        return 0;
    *threadArg = s;
    return s->tids[s->next++];
}

bool GetThread(Dwfl*, pid_t, void* arg, void** threadArg)
{
    *threadArg = arg;
    return true;
}

bool MemoryRead(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void* arg)
{
    auto* s = static_cast<Session*>(arg);
    struct iovec local {result, sizeof *result};
    struct iovec remote {reinterpret_cast<void*>(address), sizeof *result};
    if (process_vm_readv(s->pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof *result))
        return true;
    // PTRACE_PEEKDATA returns the word itself, so -1 can be real data. Only errno, cleared first,
    // shows that the read failed.
    errno = 0;
    const long word = ptrace(PTRACE_PEEKDATA, s->pid, reinterpret_cast<void*>(address), nullptr);
    if (errno != 0)
        return false;
    *result = static_cast<Dwarf_Word>(word);
    return true;
}

bool SetInitialRegisters(Dwfl_Thread* thread, void* threadArg)
{
#if defined(__x86_64__)
    auto* s = static_cast<Session*>(threadArg);
    const pid_t tid = dwfl_thread_tid(thread);
    // DWARF numbering: rax rdx rcx rbx rsi rdi rbp rsp r8..r15 rip.
    Dwarf_Word r[17];
    // The crashed thread's registers come from the crash context, so its unwind starts at the
    // fault. The other threads are stopped by Freeze, so PTRACE_GETREGS can read their registers.
    if (tid == s->crashed) {
        const std::uint64_t* g = s->context->gregs;
        // order[i] is the gregs slot of DWARF register i. For example, order[0] = 13 is the slot
        // that AppendRegisters prints as rax, and order[16] = 16 is rip.
        const int order[17] = {13, 12, 14, 11, 9, 8, 10, 15, 0, 1, 2, 3, 4, 5, 6, 7, 16};
        for (int i = 0; i < 17; ++i)
            r[i] = g[order[i]];
    } else {
        user_regs_struct u{};
        if (ptrace(PTRACE_GETREGS, tid, nullptr, &u) != 0)
            return false;
        const unsigned long long values[17] = {u.rax, u.rdx, u.rcx, u.rbx, u.rsi, u.rdi, u.rbp, u.rsp, u.r8,
                                               u.r9,  u.r10, u.r11, u.r12, u.r13, u.r14, u.r15, u.rip};
        for (int i = 0; i < 17; ++i)
            r[i] = values[i];
    }
    if (!dwfl_thread_state_registers(thread, 0, 17, r))
        return false;
    dwfl_thread_state_register_pc(thread, r[16]);
    return true;
#else
    (void)thread;
    (void)threadArg;
    // Without registers no thread unwinds, so Capture records an error and no frames for each
    // thread.
    return false;
#endif
}

int OnFrame(Dwfl_Frame* state, void* arg)
{
    auto* s = static_cast<Session*>(arg);
    Dwarf_Addr pc = 0;
    bool activation = false;
    if (!dwfl_frame_pc(state, &pc, &activation))
        return DWARF_CB_ABORT;
    // A return address points after the call; look up the call itself.
    const Dwarf_Addr lookup = activation ? pc : pc - 1;
    ThreadStacks::Frame frame;
    frame.pc = pc;
    if (Dwfl_Module* module = dwfl_addrmodule(s->dwfl, lookup)) {
        frame.module = BaseName(dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        GElf_Off offset = 0;
        GElf_Sym symbol;
        if (const char* name = dwfl_module_addrinfo(module, lookup, &offset, &symbol, nullptr, nullptr, nullptr)) {
            frame.function = Demangle(name);
            frame.offset = offset;
        }
        if (Dwfl_Line* line = dwfl_module_getsrc(module, lookup)) {
            int lineNumber = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr))
                frame.source = std::string(file) + ":" + std::to_string(lineNumber);
        }
    }
    s->frames->push_back(std::move(frame));
    // Returning DWARF_CB_ABORT at kMaxFrames caps each thread at 64 frames.
    return s->frames->size() >= ThreadStacks::kMaxFrames ? DWARF_CB_ABORT : DWARF_CB_OK;
}

} // namespace

bool ThreadStacks::Freeze(pid_t pid, int waitMs)
{
    pid_ = pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::set<pid_t> tried;
    // Threads may start while we hold the others: go round until no new one shows up.
    for (bool found = true; found;) {
        found = false;
        for (pid_t tid : ListThreads(pid)) {
            if (tried.count(tid))
                continue;
            long seized;
            // Only EPERM is retried, every 20 ms until the deadline; any other error fails at
            // once.
            while ((seized = ptrace(PTRACE_SEIZE, tid, nullptr, nullptr)) != 0 && errno == EPERM &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (seized != 0) {
                if (error_.empty())
                    error_ = "ptrace(" + std::to_string(tid) + "): " + std::strerror(errno);
                // A thread refused with EPERM is not asked again. One that failed for another
                // reason may be tried again in a later round.
                if (errno == EPERM)
                    tried.insert(tid);
                continue;
            }
            tried.insert(tid);
            found = true;
            held_.push_back(tid);
            // SEIZE alone does not stop the thread. INTERRUPT stops it, and waitpid with __WALL,
            // which accepts threads as well as the main process, waits until it has stopped.
            ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
            int status = 0;
            while (waitpid(tid, &status, __WALL) < 0 && errno == EINTR) {
            }
        }
    }
    // True when at least one thread is held, even if others failed; error_ keeps only the first
    // failure.
    return !held_.empty();
}

std::vector<ThreadStacks::Thread> ThreadStacks::Capture(pid_t crashedTid, const LinuxCrashContext& context)
{
    std::vector<Thread> threads;
    static const Dwfl_Callbacks callbacks = {
        dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, nullptr};
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!dwfl) {
        error_ = dwfl_errmsg(-1);
        return threads;
    }
    Session session{pid_, crashedTid, &context, {}, 0, dwfl, nullptr};
    // The crashed thread first, then the others in the order the system lists them.
    session.tids.push_back(crashedTid);
    for (pid_t tid : held_)
        if (tid != crashedTid)
            session.tids.push_back(tid);

    static const Dwfl_Thread_Callbacks threadCallbacks = {NextThread, GetThread, MemoryRead, SetInitialRegisters,
                                                          nullptr, nullptr};
    dwfl_report_begin(dwfl);
    // Reports the process's mapped modules from /proc and returns 0 on success. Without modules,
    // no address can be resolved.
    const int reported = dwfl_linux_proc_report(dwfl, pid_);
    dwfl_report_end(dwfl, nullptr, nullptr);
    if (reported != 0 || !dwfl_attach_state(dwfl, nullptr, pid_, &threadCallbacks, &session)) {
        error_ = std::string("libdwfl: ") + dwfl_errmsg(-1);
        dwfl_end(dwfl);
        return threads;
    }
    for (pid_t tid : session.tids) {
        Thread thread;
        thread.tid = tid;
        thread.name = ThreadName(pid_, tid);
        thread.crashed = tid == crashedTid;
        session.frames = &thread.frames;
        // An error is recorded only when no frame came. A stack cut at kMaxFrames or stopped
        // midway keeps its frames without an error.
        if (dwfl_getthread_frames(dwfl, tid, OnFrame, &session) != 0 && thread.frames.empty())
            thread.error = dwfl_errmsg(-1);
        threads.push_back(std::move(thread));
    }
    dwfl_end(dwfl);
    return threads;
}

void ThreadStacks::Release()
{
    // Detaching lets each thread run on. Clearing held_ makes a second call, such as the one from
    // the destructor, do nothing.
    for (pid_t tid : held_)
        ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    held_.clear();
}

} // namespace qn
