// Crash reporting end to end: each crash happens in a child process (the
// crash probe, which installs the handler like the program), with the real
// reporter beside it or with a stand-in that keeps what it was given.
#include "HostFixture.h"
#include "host/CrashHandler.h"
#include "host/VTExceptionContext.h"
#include "platform/Utf16.h"
#include "support/BuildTree.h"
#include "support/ChildRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ucontext.h>

namespace qn {
namespace {

// The sanitizer runtime's own handlers would catch the signals before the
// earlier action could be told apart from the default one.
const std::map<std::string, std::string> kChildEnv{
    {"ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"}};

// Path of the crash probe in the build tree. Each crash case runs it as a child process.
std::string Probe() { return test::BuiltFile("crash-probe"); }

// Reads the number after "name " in the child's output, e.g. "pid 4321" gives 4321. It gives 0
// when the name is absent, which ASSERT_GT(pid, 0) then catches.
long FieldOf(const std::string& output, const std::string& name)
{
    const size_t at = output.find(name + " ");
    return at == std::string::npos ? 0 : std::atol(output.c_str() + at + name.size() + 1);
}

// True while the shared-memory object named after process pid still exists under /dev/shm. Each
// crash case expects it gone once the child has ended.
bool SharedMemoryLeft(pid_t pid) { return QFile::exists(QString("/dev/shm/vtbugreport_%1").arg(pid)); }

// Adds the probe's crash folder and helpers to list its reports and pick one by process id.
class CrashReporting : public test::HostFixture {
protected:
    std::string CrashFolder() const { return UserDataFolder() + "crash-probe/crashes"; }

    // Full paths of the *.txt files only, sorted by name.
    std::vector<std::string> Reports() const
    {
        std::vector<std::string> files;
        QDir dir(QString::fromStdString(CrashFolder()));
        for (const QString& f : dir.entryList({"*.txt"}, QDir::Files, QDir::Name))
            files.push_back(dir.filePath(f).toStdString());
        return files;
    }

    // The report of process `pid`, or empty.
    std::string ReportOf(long pid) const
    {
        // Matches the first file whose name contains "-<pid>.txt", the form the seeded reports in
        // OnlyTheNewestTwentyReportsAreKept also use.
        for (const std::string& path : Reports())
            if (path.find("-" + std::to_string(pid) + ".txt") != std::string::npos)
                return test::ReadBytes(path);
        return {};
    }

    // A folder with the probe in it (linked, else copied) and, when given, a
    // stand-in reporter script. The crash handler looks for "bugreport" there.
    std::string ProbeIn(const std::string& folder, const char* reporterScript)
    {
        const std::string dir = Path(folder);
        QDir().mkpath(QString::fromStdString(dir));
        const std::string probe = dir + "/crash-probe";
        // A hard link avoids copying the probe. When linking fails, e.g. across file systems, the
        // file is copied instead.
        if (::link(Probe().c_str(), probe.c_str()) != 0)
            std::filesystem::copy_file(Probe(), probe);
        if (reporterScript) {
            std::ofstream(dir + "/bugreport") << reporterScript;
            chmod((dir + "/bugreport").c_str(), 0755);
        }
        return probe;
    }
};

// One crash case: the probe's crash kind and thread as command-line words, the signal the child
// must end with, and the function the crashed thread's stack must name.
struct CrashRow {
    const char* kind;
    const char* thread;
    int signal;
    const char* function;  // our crashing function, as the backtrace names it
};

// Runs the same checks once for each CrashRow given to INSTANTIATE_TEST_SUITE_P.
class CrashTable : public CrashReporting, public ::testing::WithParamInterface<CrashRow> {};

// The child must end with the row's signal, print its pid and tid, and leave no shared memory. Its
// report must give the signal name and number, the command line with the kind and thread words,
// the registers, and the crashed thread's stack.
TEST_P(CrashTable, EndsWithItsSignalAndLeavesAReportWithTheBacktrace)
{
    const CrashRow row = GetParam();
    const test::ChildResult child = test::RunChild({Probe(), row.kind, row.thread}, kChildEnv);
    ASSERT_TRUE(child.started);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.signal, row.signal) << "exit code " << child.exitCode;
    const long pid = FieldOf(child.output, "pid");
    const long tid = FieldOf(child.output, "tid");
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(SharedMemoryLeft(pid_t(pid)));

    const std::string report = ReportOf(pid);
    ASSERT_FALSE(report.empty()) << "no report of " << pid << " in " << CrashFolder();
    // Turns the table's five signals into the names the report prints. Only the bus row reaches
    // the last branch.
    const std::string signalName = row.signal == SIGSEGV ? "SIGSEGV" : row.signal == SIGABRT ? "SIGABRT"
                                 : row.signal == SIGFPE  ? "SIGFPE"  : row.signal == SIGILL  ? "SIGILL" : "SIGBUS";
    EXPECT_NE(report.find("Signal:        " + signalName + " (" + std::to_string(row.signal) + ")"), std::string::npos)
        << report;
    EXPECT_NE(report.find("Command line:  "), std::string::npos);
    EXPECT_NE(report.find(std::string(row.kind) + " " + row.thread), std::string::npos) << "command line";
    EXPECT_NE(report.find("rip      0x"), std::string::npos) << "registers";

    // The crashed thread comes first, and its stack shows our function.
    const std::string crashedHead = "Thread " + std::to_string(tid) + " ";
    const size_t crashed = report.find(crashedHead);
    ASSERT_NE(crashed, std::string::npos) << report;
    EXPECT_NE(report.find("(crashed):", crashed), std::string::npos);
    // The crashed thread's section runs from its heading to the next line starting with "Thread ",
    // or to the end of the report when it is the last section.
    const size_t nextThread = report.find("\nThread ", crashed + 1);
    const std::string stack = report.substr(crashed, nextThread == std::string::npos ? std::string::npos : nextThread - crashed);
    EXPECT_NE(stack.find(row.function), std::string::npos) << stack;
    // On the link thread, the crashed stack must also show sio::client frames.
    if (std::string(row.thread) == "link") {
        EXPECT_NE(stack.find("sio::client"), std::string::npos) << stack;
    }
    // When the crash is off the main thread, the main thread must still be listed; on Linux its
    // thread id equals the pid.
    if (std::string(row.thread) != "ui") {
        EXPECT_NE(report.find("Thread " + std::to_string(pid) + " "), std::string::npos) << "the main thread is missing";
    }
}

// Each test is named kind_thread, e.g. "segv_link". The ill row runs only on the worker thread and
// the bus row only on the ui thread.
INSTANTIATE_TEST_SUITE_P(
    KindsAndThreads, CrashTable,
    ::testing::Values(CrashRow{"segv", "ui", SIGSEGV, "qn::CrashTest::WriteToBadAddress"},
                      CrashRow{"segv", "link", SIGSEGV, "qn::CrashTest::WriteToBadAddress"},
                      CrashRow{"segv", "worker", SIGSEGV, "qn::CrashTest::WriteToBadAddress"},
                      CrashRow{"abort", "ui", SIGABRT, "qn::CrashTest::CallAbort"},
                      CrashRow{"abort", "link", SIGABRT, "qn::CrashTest::CallAbort"},
                      CrashRow{"abort", "worker", SIGABRT, "qn::CrashTest::CallAbort"},
                      CrashRow{"fpe", "ui", SIGFPE, "qn::CrashTest::DivideByZero"},
                      CrashRow{"fpe", "link", SIGFPE, "qn::CrashTest::DivideByZero"},
                      CrashRow{"fpe", "worker", SIGFPE, "qn::CrashTest::DivideByZero"},
                      CrashRow{"ill", "worker", SIGILL, "qn::CrashTest::ExecuteInvalidInstruction"},
                      CrashRow{"bus", "ui", SIGBUS, "qn::CrashTest::TouchTruncatedMapping"}),
    [](const ::testing::TestParamInfo<CrashRow>& row) {
        return std::string(row.param.kind) + "_" + row.param.thread;
    });

// Keeps what it was given beside itself.
constexpr const char* kRecordingReporter = R"(#!/bin/sh
here=$(dirname "$0")
echo "$@" > "$here/reporter-args"
cp "/dev/shm/${1#--smname=}" "$here/record.bin"
)";

TEST_F(CrashReporting, TheRecordHoldsTheCrashAndTheReporterGetsItsName)
{
    const std::string probe = ProbeIn("standin", kRecordingReporter);
    const test::ChildResult child = test::RunChild({probe, "segv", "worker"}, kChildEnv);
    ASSERT_EQ(child.signal, SIGSEGV);
    const long pid = FieldOf(child.output, "pid");
    const long tid = FieldOf(child.output, "tid");
    EXPECT_FALSE(SharedMemoryLeft(pid_t(pid)));

    EXPECT_EQ(test::ReadBytes(Path("standin/reporter-args")), "--smname=vtbugreport_" + std::to_string(pid) + "\n");
    const std::string bytes = test::ReadBytes(Path("standin/record.bin"));
    // The copied record must be exactly 22580 bytes before any of it is read as a
    // VTExceptionContext.
    ASSERT_EQ(bytes.size(), 22580u);
    VTExceptionContext r;
    // memcpy rather than a cast, because the string's bytes need not be aligned for the struct.
    std::memcpy(&r, bytes.data(), sizeof r);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.processId, std::uint32_t(pid));
    EXPECT_EQ(r.threadId, std::uint32_t(tid));
    // The crash ran on the worker thread, so its thread id must differ from the process id.
    EXPECT_NE(r.threadId, r.processId);
    EXPECT_EQ(r.exceptionCode, std::uint32_t(SIGSEGV));
    EXPECT_NE(r.exceptionPointers, 0u);
    EXPECT_EQ(std::u16string(r.moduleName), u"quillnote");
    EXPECT_EQ(std::u16string(r.reservedText), u"");
    EXPECT_EQ(Utf16ToUtf8(r.commandLine), probe + " segv worker");
    EXPECT_TRUE(std::all_of(std::begin(r.reserved2), std::end(r.reserved2), [](std::uint8_t b) { return b == 0; }));

    LinuxCrashContext c;
    std::memcpy(&c, r.context, sizeof c);
    EXPECT_EQ(c.signal, std::uint32_t(SIGSEGV));
    EXPECT_EQ(c.code, SEGV_MAPERR);
    EXPECT_EQ(c.faultAddress, 16u);
    // exceptionAddress must equal the saved instruction pointer cut to 32 bits, as the uint32_t
    // cast on REG_RIP does.
    EXPECT_EQ(r.exceptionAddress, std::uint32_t(c.gregs[REG_RIP]));
    EXPECT_NE(c.gregs[REG_RSP], 0u);
    // The rest of the context area stays zero.
    EXPECT_TRUE(std::all_of(r.context + sizeof c, std::end(r.context), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(CrashReporting, CrashesThatAreNotOursStartNoReporter)
{
    const std::string probe = ProbeIn("standin", kRecordingReporter);
    struct Row {
        const char* kind;
        const char* thread;
        int signal;
    };
    // A fault inside a library without frame pointers on its own thread; a breakpoint trap.
    for (const Row& row : {Row{"foreign", "ui", SIGSEGV}, Row{"foreign", "worker", SIGSEGV}, Row{"trap", "ui", SIGTRAP},
                           Row{"trap", "link", SIGTRAP}}) {
        SCOPED_TRACE(std::string(row.kind) + " " + row.thread);
        const test::ChildResult child = test::RunChild({probe, row.kind, row.thread}, kChildEnv);
        EXPECT_EQ(child.signal, row.signal) << "exit code " << child.exitCode;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("standin/reporter-args"))));
        EXPECT_FALSE(SharedMemoryLeft(pid_t(FieldOf(child.output, "pid"))));
    }
}

// With no bugreport beside the probe, the abort still ends the child with SIGABRT. It leaves no
// shared memory and no report in the crash folder.
TEST_F(CrashReporting, WithoutTheReporterTheCrashStillEndsTheProcess)
{
    const std::string probe = ProbeIn("alone", nullptr);
    const test::ChildResult child = test::RunChild({probe, "abort", "worker"}, kChildEnv);
    EXPECT_EQ(child.signal, SIGABRT);
    EXPECT_FALSE(SharedMemoryLeft(pid_t(FieldOf(child.output, "pid"))));
    EXPECT_TRUE(Reports().empty());
}

// The probe's install-twice mode must exit 0 and print exactly this text.
TEST_F(CrashReporting, ASecondInstallationIsRefused)
{
    const test::ChildResult child = test::RunChild({Probe(), "install-twice"}, kChildEnv);
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "0 810a0001\n");
}

// Seeds 24 old reports whose modification times are 30 days back minus i hours, so i = 0 is the
// oldest. With one real crash added, the 25 files must shrink to 20: the new report stays and the
// seeds for i = 0 to 4 go.
TEST_F(CrashReporting, OnlyTheNewestTwentyReportsAreKept)
{
    QDir().mkpath(QString::fromStdString(CrashFolder()));
    for (int i = 0; i < 24; ++i) {
        // Adding 10 keeps the time part at six digits for i from 0 to 23, so name order matches
        // age order.
        const std::string old = CrashFolder() + "/crash-probe-20200101-0000" + std::to_string(10 + i) + "-1.txt";
        std::ofstream(old) << "old";
        const std::filesystem::file_time_type past =
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 30 - i);
        std::filesystem::last_write_time(old, past);
    }
    const test::ChildResult child = test::RunChild({Probe(), "segv", "ui"}, kChildEnv);
    ASSERT_EQ(child.signal, SIGSEGV);
    const std::vector<std::string> kept = Reports();
    EXPECT_EQ(kept.size(), 20u);
    EXPECT_FALSE(ReportOf(FieldOf(child.output, "pid")).empty());
    // The oldest five went.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(QFile::exists(QString::fromStdString(CrashFolder() + "/crash-probe-20200101-0000" +
                                                          std::to_string(10 + i) + "-1.txt")));
}

// The real reporter must exit 2 for an --smname that is not of the vtbugreport_ form and for no
// argument at all. It must exit 1 for a well-formed name whose object the test never created.
TEST(CrashReporter, RefusesANameThatIsNotACrashRecord)
{
    const std::string reporter = test::BuiltFile("bugreport");
    EXPECT_EQ(test::RunChild({reporter, "--smname=../../etc/passwd"}, kChildEnv).exitCode, 2);
    EXPECT_EQ(test::RunChild({reporter}, kChildEnv).exitCode, 2);
    EXPECT_EQ(test::RunChild({reporter, "--smname=vtbugreport_999999999"}, kChildEnv).exitCode, 1);
}

} // namespace
} // namespace qn
