/*
 * Tests the logging front end, which binds to libvtxlog.so when ConfigureLogging finds it in the
 * program folder. Each Logging case names a program folder through the system conf file, with or
 * without a copy of the built library. It then reruns this test executable with QN_LOG_CHILD set
 * and a gtest filter for one LogChild case. The child does the logging, and the parent checks its
 * exit code, stdout, stderr and the files left in the temporary tree. LogChild cases skip when
 * QN_LOG_CHILD is unset, so a plain run executes only the parent side.
 */
#include "HostFixture.h"

#include "host/LogLibraryApi.h"
#include "platform/Folders.h"
#include "platform/SharedLibrary.h"
#include "support/BuildTree.h"

#include <QDir>
#include <algorithm>
#include <QProcess>
#include <filesystem>
#include <regex>

namespace {

using namespace qn;
using namespace qn::test;

// The binding lives for the whole process, so each case runs in a child
// process: this test executable again, filtered to one LogChild case.
const char* ChildMode() { return std::getenv("QN_LOG_CHILD"); }

std::string BuiltLibrary() { return BuiltFile("libvtxlog.so"); }

class Logging : public HostFixture {
protected:
    // Makes <tmp>/ime the IME program folder through the system conf file.
    void UseProgramFolder(bool withLibrary)
    {
        // Creates <tmp>/ime and the etc conf folder, then writes the conf file naming <tmp>/ime as
        // exePath.
        Folders::EnsureFolder(Path("ime"));
        Folders::EnsureFolder(Path("etc/Vantor"));
        WriteBytes(Path("etc/Vantor/VantorPinyin.conf"), "exePath=" + Path("ime") + "\n");
        // Copying the built library in is what lets the child's ConfigureLogging bind; without it
        // the program folder stays empty.
        if (withLibrary) {
            ASSERT_TRUE(Folders::IsFile(BuiltLibrary())) << BuiltLibrary();
            std::filesystem::copy_file(BuiltLibrary(), Path("ime/libvtxlog.so"));
        }
    }

    // The child's exit code and its captured stdout and stderr text.
    struct ChildResult {
        int exitCode;
        std::string out, err;
    };
    // QProcessEnvironment::systemEnvironment is read at this call, so the child inherits the XDG
    // variables the fixture set. TMPDIR points into the temporary tree, and VTXLOG_STDERR is
    // removed unless forceStderr asks for it.
    ChildResult RunChild(const char* mode, bool forceStderr = false)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QN_LOG_CHILD", mode);
        env.insert("TMPDIR", QString::fromStdString(Path("tmp")));
        env.remove("VTXLOG_STDERR");
        if (forceStderr)
            env.insert("VTXLOG_STDERR", "1");
        child.setProcessEnvironment(env);
        child.start(QString::fromStdString(Folders::ExecutablePath()),
                    {QString("--gtest_filter=LogChild.%1").arg(mode)});
        // Waits up to 120000 ms. A timeout fails the case but still returns whatever output was
        // read.
        EXPECT_TRUE(child.waitForFinished(120000));
        return {child.exitCode(), child.readAllStandardOutput().toStdString(),
                child.readAllStandardError().toStdString()};
    }

    // Plain file names in directory order. A missing folder yields an empty list because the error
    // code absorbs the failure.
    static std::vector<std::string> FilesIn(const std::string& folder)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(folder, ec))
            names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(Logging, WithOurLibraryCallsReachTheOutputs)
{
    UseProgramFolder(true);
    const ChildResult r = RunChild("with");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;

    // The file output, enabled by the child, with its path template expanded.
    const auto logs = FilesIn(Path("tmp/Vantor/VantorPinyin/log"));
    ASSERT_EQ(logs.size(), 1u);
    // Expected form: ime_, eight digits, an underscore, six digits, then the executable name and
    // .xlog.
    EXPECT_TRUE(std::regex_match(logs[0], std::regex("ime_\\d{8}_\\d{6}_host_tests\\.xlog"))) << logs[0];
    const std::string file = ReadBytes(Path("tmp/Vantor/VantorPinyin/log/") + logs[0]);
    EXPECT_NE(file.find(" L48 Quillnote: hello wide \xE4\xB8\xAD narrow 5\n"), std::string::npos) << file;
    EXPECT_NE(file.find(" L80 : short form\n"), std::string::npos) << file;

    // "sharingmemory", enabled by the program's configuration, is the ring file.
    const std::string ring = ReadBytes(Path("vtxlog/host_tests.log"));
    EXPECT_NE(ring.find("Quillnote: hello wide"), std::string::npos) << ring;

    // An oversized text is cut to one 8 KiB line with a marker saying how much was left out.
    const size_t big = file.find("Write to log file: ");
    ASSERT_NE(big, std::string::npos) << file;
    const std::string bigLine = file.substr(big, file.find('\n', big) - big);
    const size_t lineStart = file.rfind('\n', big) == std::string::npos ? 0 : file.rfind('\n', big) + 1;
    // The whole line, from its start through its newline, must fit in 8192 bytes.
    EXPECT_LE(big - lineStart + bigLine.size() + 1, 8192u);
    const std::string head = "Write to log file: ", cjk = "\xE4\xB8\xAD", ellipsis = "\xE2\x80\xA6(";
    const size_t marker = bigLine.find(ellipsis);
    ASSERT_NE(marker, std::string::npos) << bigLine.substr(bigLine.size() - 60);
    const std::string kept = bigLine.substr(head.size(), marker - head.size());
    // cjk is the UTF-8 form of the character the child repeats 100000 times, three bytes each, so
    // a kept length that is not a multiple of 3 means a character was split.
    ASSERT_EQ(kept.size() % 3, 0u) << "cut between characters";
    for (size_t i = 0; i < kept.size(); i += 3)
        ASSERT_EQ(kept.compare(i, 3, cjk), 0) << i;
    const std::string tail = bigLine.substr(marker + ellipsis.size());
    // stoul reads only the leading digits; the next check makes sure nothing but " more
    // characters)" follows them.
    const size_t more = std::stoul(tail);
    EXPECT_EQ(tail, std::to_string(more) + " more characters)");
    EXPECT_EQ(kept.size() / 3 + more, 100000u) << "every character is kept or counted";
    EXPECT_NE(file.find(" L80 : short form\n"), std::string::npos) << "lines after it are whole";

    // debugoutput (stderr) honours its output level.
    EXPECT_NE(r.err.find(" L64 Quillnote: shown"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("hidden"), std::string::npos) << r.err;
}

TEST_F(Logging, FilesRotateBySizeAndKeepAFewAcrossRestarts)
{
    UseProgramFolder(true);
    for (int run = 0; run < 2; ++run) {
        const ChildResult r = RunChild("many");
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    // Two runs of 400 lines of 8 KiB (6.4 MB) leave the ring and its three older files.
    const std::string ring = Path("vtxlog");
    auto names = FilesIn(ring);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"host_tests.log", "host_tests.log.1", "host_tests.log.2",
                                               "host_tests.log.3"}));
    std::uintmax_t total = 0;
    for (const auto& name : names) {
        const auto size = std::filesystem::file_size(ring + "/" + name);
        EXPECT_LE(size, 512u << 10) << name;
        total += size;
    }
    // More than three times 500 KiB in all shows the rotated files were filled, not cut short.
    EXPECT_GT(total, 3u * (500u << 10)) << "the older files are full: rotation keeps the newest lines";
    const std::string current = ReadBytes(ring + "/host_tests.log");
    EXPECT_NE(current.find("line 399 of run"), std::string::npos) << "the newest line is in the current file";
    const std::string oldest = ReadBytes(ring + "/host_tests.log.3");
    EXPECT_EQ(oldest.find("line 0 of run"), std::string::npos) << "the oldest lines went";
}

// With VTXLOG_STDERR=1, the level 32 line reaches stderr even though this child sets no output
// itself.
TEST_F(Logging, EnvironmentTurnsOnStderr)
{
    UseProgramFolder(true);
    const ChildResult r = RunChild("stderr", true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find(" L32 Quillnote: to stderr 7\n"), std::string::npos) << r.err;
}

// With no library in the program folder, the child's ConfigureLogging fails. No vtxlog folder is
// made, and the text never reaches stderr even with VTXLOG_STDERR set.
TEST_F(Logging, WithoutTheLibraryNothingIsBoundOrWritten)
{
    UseProgramFolder(false);
    const ChildResult r = RunChild("without", true);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    EXPECT_FALSE(Folders::IsFolder(Path("vtxlog")));
    EXPECT_EQ(r.err.find("never written"), std::string::npos) << r.err;
}

// Runs in the parent, where nothing was bound. The observer still gets formatted text: %s takes
// the wide argument, %S the narrow one, and %X prints 255 as FF. The one-text form logs an empty
// module name.
TEST_F(Logging, ObserversSeeCallsWhetherBoundOrNot)
{
    Log(48, kLogQuillnote, L"a %s %S %d %u %X", L"w", "n", -1, 2u, 255u);
    Log(16, L"short");
    EXPECT_TRUE(Logged(48, L"Quillnote", L"a w n -1 2 FF"));
    EXPECT_TRUE(Logged(16, L"", L"short"));
}

// --- the child processes ------------------------------------------------------

TEST(LogChild, with)
{
    // Present in every run of this executable; only a child started by RunChild goes past this
    // skip.
    if (!ChildMode())
        GTEST_SKIP() << "runs as a child of Logging tests";
    // Binds the library, then enables the file output and debugoutput at outlvl:50 through its
    // controller and releases it. The lines logged next feed the parent's checks.
    ASSERT_TRUE(ConfigureLogging());
    SharedLibrary lib;
    ASSERT_TRUE(lib.FindLoaded(kLogLibraryName)) << "bound library stays loaded";
    auto get = reinterpret_cast<GetLogController2Fn>(lib.Symbol("GetLogController2"));
    ASSERT_NE(get, nullptr);
    VtxLogController* c = nullptr;
    ASSERT_GE(get(&c), 0);
    c->vtbl->SetOutput(c, L"file", 0, L"enable:true");
    c->vtbl->SetOutput(c, L"debugoutput", 2, L"enable:true outlvl:50");
    c->vtbl->Release(c);

    Log(48, kLogQuillnote, L"hello %s %S %d", L"wide 中", "narrow", 5);
    // A 100000-character text, far beyond the 8 KiB line limit, to produce the cut line and its
    // marker.
    Log(48, kLogQuillnote, L"Write to log file: %s", std::wstring(100000, L'中').c_str());
    Log(80, L"short form");
    Log(48, kLogQuillnote, L"hidden");
    Log(64, kLogQuillnote, L"shown");
}

TEST(LogChild, many)
{
    if (!ChildMode())
        GTEST_SKIP() << "runs as a child of Logging tests";
    ASSERT_TRUE(ConfigureLogging());
    // 8000 filler characters per line keep each line near the 8 KiB limit, so 400 lines fill
    // several ring files.
    const std::wstring filler(8000, L'x');
    for (int i = 0; i < 400; ++i)
        Log(48, kLogQuillnote, L"line %d of run %s", i, filler.c_str());
}

TEST(LogChild, stderr)
{
    if (!ChildMode())
        GTEST_SKIP() << "runs as a child of Logging tests";
    ASSERT_TRUE(ConfigureLogging());
    Log(32, kLogQuillnote, L"to stderr %d", 7);
}

TEST(LogChild, without)
{
    if (!ChildMode())
        GTEST_SKIP() << "runs as a child of Logging tests";
    // With no library to bind, ConfigureLogging returns false, and logging afterwards must leave
    // the library unloaded.
    EXPECT_FALSE(ConfigureLogging());
    Log(48, kLogQuillnote, L"never written %s", L"x");
    SharedLibrary lib;
    EXPECT_FALSE(lib.FindLoaded(kLogLibraryName));
}

} // namespace
