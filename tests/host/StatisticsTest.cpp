#include "HostFixture.h"

#include "host/AesEcb.h"
#include "host/ReportWork.h"
#include "platform/ExclusiveFile.h"
#include "platform/Folders.h"
#include "platform/Utf16.h"

#include <QProcess>
#include <chrono>
#include <poll.h>
#include <regex>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace qn;
using namespace qn::test;

const char* kKeyHex = "38334335413144303745394632366365"; // "83C5A1D07E9F26ce"

class Statistics : public HostFixture {
protected:
    std::string DatPath() const { return UserDataFolder() + "/ClientStat/External/Quillnote.dat"; }

    // Decrypts with the openssl command-line tool, independent of our code.
    std::string OpensslDecrypt(const std::string& path)
    {
        QProcess p;
        p.start("openssl", {"enc", "-d", "-aes-128-ecb", "-nopad", "-K", kKeyHex, "-in", QString::fromStdString(path)});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }

    std::string OpensslEncrypt(const std::string& plain)
    {
        QProcess p;
        p.start("openssl", {"enc", "-e", "-aes-128-ecb", "-nopad", "-K", kKeyHex});
        p.write(plain.data(), static_cast<qint64>(plain.size()));
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(30000));
        return p.readAllStandardOutput().toStdString();
    }

    static std::string Utf16Le(const std::string& utf8) { return Utf16ToLeBytes(Utf8ToUtf16(utf8)); }

    // Starts `flock` holding an exclusive lock on the file until killed.
    void HoldFileInOtherProcess(QProcess& holder, const std::string& path)
    {
        // --close: only flock itself holds the lock, so killing it releases the file.
        holder.start("flock", {"--exclusive", "--close", QString::fromStdString(path), "sleep", "30"});
        ASSERT_TRUE(holder.waitForStarted(10000));
        ExclusiveFile probe;
        for (int i = 0; i < 1000 && probe.Open(path) == ExclusiveFile::Status::Ok; ++i) {
            probe.Close();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(probe.IsOpen()) << "flock never took the lock";
    }

    // Watches a file for being closed after an open for writing: a refused
    // attempt to take it opens and closes it again.
    class CloseWatch {
    public:
        explicit CloseWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        {
            if (fd_ >= 0)
                inotify_add_watch(fd_, path.c_str(), IN_CLOSE_WRITE);
        }
        ~CloseWatch()
        {
            if (fd_ >= 0)
                close(fd_);
        }
        bool WaitForClose(std::chrono::milliseconds limit = std::chrono::seconds(20))
        {
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || poll(&p, 1, static_cast<int>(limit.count())) != 1)
                return false;
            alignas(inotify_event) char events[4096];
            return read(fd_, events, sizeof events) > 0;
        }

    private:
        int fd_;
    };
};

TEST_F(Statistics, TwoEventsDecryptWithOpensslToTwoLines)
{
    RecordEvent({{L"Status", L"Open"}});
    const std::string afterOne = ReadBytes(DatPath());
    const std::string plainOne = OpensslDecrypt(DatPath());
    // Size rule: twice the characters, rounded up to 16.
    const size_t textBytes = plainOne.find(std::string("\r\0\n\0", 4)) + 4;
    EXPECT_EQ(afterOne.size(), (textBytes + 15) / 16 * 16);

    RecordEvent({{L"Status", L"PaperStat"}, {L"Name", L"我的 信纸 = 1"}});
    std::string plain = OpensslDecrypt(DatPath());
    ASSERT_EQ(plain.size() % 16, 0u);
    while (plain.size() >= 2 && plain[plain.size() - 1] == 0 && plain[plain.size() - 2] == 0)
        plain.resize(plain.size() - 2);
    EXPECT_EQ(plain.substr(0, 2), Utf16Le("O")) << "no byte-order mark";
    const std::string text = Utf16ToUtf8(LeBytesToUtf16(plain));

    const std::regex twoLines("Op=UserAction Type=Quillnote Time=\\d{4}(_\\d{1,3}){5}_\\d{1,3} Status=Open\r\n"
                              "Op=UserAction Type=Quillnote Time=\\d{4}(_\\d{1,3}){5}_\\d{1,3} Status=PaperStat "
                              "Name=我的 信纸 = 1\r\n");
    EXPECT_TRUE(std::regex_match(text, twoLines)) << text;
    // The log hears the new line, not the whole text again.
    const std::string newest = text.substr(text.find("Op=", 1));
    EXPECT_TRUE(Logged(80, L"CReportWork", L"Write to log file: " + Utf8ToWide(newest)));
    EXPECT_FALSE(Logged(80, L"CReportWork", L"Write to log file: " + Utf8ToWide(text)));
    EXPECT_TRUE(Logged(80, L"CReportWork",
                       L"Write log info for UserAction:Quillnote to " + Utf8ToWide(DatPath())));
}

TEST_F(Statistics, TimeIsUtcWithoutPadding)
{
    const std::string line = Utf16ToUtf8(FormatStatLine(L"Op", L"T", {{L"Status", L"TimeStat"}, {L"Elapse", L"125"}}));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, std::regex("Op=Op Type=T Time=(\\d+)_(\\d+)_(\\d+)_(\\d+)_(\\d+)_(\\d+)_(\\d+) "
                                                     "Status=TimeStat Elapse=125\r\n")))
        << line;
    for (size_t i = 2; i <= 7; ++i)
        EXPECT_TRUE(m[i].str() == "0" || m[i].str()[0] != '0') << "zero padded: " << m[i].str();
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    EXPECT_EQ(std::stoi(m[1].str()), utc.tm_year + 1900);
    EXPECT_NEAR(std::stoi(m[4].str()) * 60 + std::stoi(m[5].str()), utc.tm_hour * 60 + utc.tm_min, 2);
}

TEST_F(Statistics, TextFillingWholeBlocksIsReadBackToItsEnd)
{
    // 16 characters = 32 bytes: no padding at all.
    const std::string existing = Utf16Le("0123456789ABCDEF");
    Folders::EnsureFolder(UserDataFolder() + "/ClientStat/External");
    WriteBytes(DatPath(), OpensslEncrypt(existing));
    RecordEvent({{L"Status", L"Commit"}});
    const std::string text = Utf16ToUtf8(LeBytesToUtf16(OpensslDecrypt(DatPath())));
    EXPECT_EQ(text.rfind("0123456789ABCDEFOp=UserAction Type=Quillnote Time=", 0), 0u) << text;
    EXPECT_NE(text.find(" Status=Commit\r\n"), std::string::npos);
}

TEST_F(Statistics, AFullFileDropsItsOldestLinesAndStaysBounded)
{
    // 3000 old lines of 100 characters: 600 KB of text, past the 256 KiB cap.
    std::string existing;
    for (int i = 0; i < 3000; ++i) {
        std::string line = "Op=UserAction Type=Quillnote Status=Old N=" + std::to_string(i) + " ";
        line.resize(98, 'x');
        existing += line + "\r\n";
    }
    Folders::EnsureFolder(UserDataFolder() + "/ClientStat/External");
    WriteBytes(DatPath(), OpensslEncrypt(Utf16Le(existing)));
    RecordEvent({{L"Status", L"Commit"}});
    const auto size = ReadBytes(DatPath()).size();
    EXPECT_LE(size, 256u << 10);
    EXPECT_GE(size, 150u << 10) << "only the oldest lines go";
    std::string text = Utf16ToUtf8(LeBytesToUtf16(OpensslDecrypt(DatPath())));
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    EXPECT_EQ(text.rfind("Op=UserAction Type=Quillnote Status=Old N=", 0), 0u) << "starts with a whole line";
    EXPECT_EQ(text.find("N=0 "), std::string::npos);
    EXPECT_NE(text.find("N=2999 "), std::string::npos);
    EXPECT_NE(text.find(" Status=Commit\r\n"), std::string::npos);

    // Further events grow it again slowly, without trimming each time.
    RecordEvent({{L"Status", L"Commit"}});
    EXPECT_GT(ReadBytes(DatPath()).size(), size);
}

TEST(StatText, TrimKeepsWholeNewestLines)
{
    const struct {
        const char16_t* text;
        size_t newest, max, keep;
        const char16_t* left;
    } rows[] = {
        {u"a\r\nbb\r\nccc\r\n", 5, 20, 5, u"a\r\nbb\r\nccc\r\n"},  // under the cap
        {u"a\r\nbb\r\nccc\r\n", 5, 10, 9, u"bb\r\nccc\r\n"},
        {u"a\r\nbb\r\nccc\r\n", 5, 10, 6, u"ccc\r\n"},
        {u"a\r\nbb\r\nccc\r\n", 5, 10, 2, u"ccc\r\n"},  // the newest line stays whole
        {u"a\r\nbb\r\nccc\r\n", 5, 10, 0, u"ccc\r\n"},
    };
    for (const auto& row : rows) {
        std::u16string text = row.text;
        TrimStatText(text, row.newest, row.max, row.keep);
        EXPECT_EQ(text, std::u16string(row.left)) << Utf16ToUtf8(row.text) << " keep " << row.keep;
    }
}

struct DamagedCase {
    const char* name;
    std::string bytes;
};

class DamagedFile : public Statistics, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedFile, IsLeftUnchangedAndTheEventDropped)
{
    Folders::EnsureFolder(UserDataFolder() + "/ClientStat/External");
    WriteBytes(DatPath(), GetParam().bytes);
    RecordEvent({{L"Status", L"Open"}});
    RecordEvent({{L"Status", L"Commit"}});
    EXPECT_EQ(ReadBytes(DatPath()), GetParam().bytes);
    EXPECT_EQ(CountLogged(L"ReportToFile CryptDecrypt_AesEcb Filed"), 2u);
}

std::string RandomBytes(size_t n)
{
    std::string s;
    unsigned v = 12345;
    for (size_t i = 0; i < n; ++i) {
        v = v * 1103515245u + 12345u;
        s += static_cast<char>((v >> 16) | 1); // never zero: decrypted junk is not a text
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFile,
                         ::testing::Values(DamagedCase{"oneByte", "x"}, DamagedCase{"fifteenBytes", std::string(15, 'q')},
                                           DamagedCase{"partialBlock", RandomBytes(33)},
                                           DamagedCase{"randomBlocks", RandomBytes(4096)}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Statistics, BusyFileIsRetriedThenTheEventDropped)
{
    RecordEvent({{L"Status", L"Open"}});
    const std::string before = ReadBytes(DatPath());
    QProcess holder;
    HoldFileInOtherProcess(holder, DatPath());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReportToFile(L"UserAction", L"Quillnote", {{L"Status", L"Commit"}}, L"Quillnote"), kReportFailed);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(850)); // nine waits of 100 ms between ten attempts
    EXPECT_TRUE(Logged(48, L"CReportWork", L"ReportToFile CreateFile Filed"));
    EXPECT_EQ(ReadBytes(DatPath()), before);
    holder.kill();
    holder.waitForFinished(10000);
}

TEST_F(Statistics, BusyFileReleasedDuringTheRetriesIsWritten)
{
    RecordEvent({{L"Status", L"Open"}});
    QProcess holder;
    HoldFileInOtherProcess(holder, DatPath());
    CloseWatch attempts(DatPath());
    std::uint32_t result = 1;
    std::thread recorder([&] { result = ReportToFile(L"UserAction", L"Quillnote", {{L"Status", L"Commit"}}, L"Quillnote"); });
    // Released once the first attempt was refused, inside the one-second retry window.
    EXPECT_TRUE(attempts.WaitForClose()) << "the recorder never tried the busy file";
    holder.kill();
    holder.waitForFinished(10000);
    recorder.join();
    EXPECT_EQ(result, kReportOk);
    EXPECT_NE(Utf16ToUtf8(LeBytesToUtf16(OpensslDecrypt(DatPath()))).find("Status=Commit\r\n"), std::string::npos);
}

TEST_F(Statistics, UnusableFolderGivesTheOpenFailure)
{
    Folders::EnsureFolder(UserDataFolder());
    WriteBytes(UserDataFolder() + "/ClientStat", "a file where the folder should be");
    EXPECT_EQ(ReportToFile(L"UserAction", L"Quillnote", {{L"Status", L"Open"}}, L"Quillnote"), kReportFailed);
    EXPECT_TRUE(Logged(48, L"CReportWork", L"ReportToFile CreateFile Filed"));
    EXPECT_EQ(ReadBytes(UserDataFolder() + "/ClientStat"), "a file where the folder should be");
}

TEST(AesEcb, RefusesShortOrNullAndRoundsDown)
{
    std::uint8_t buf[20] = "0123456789abcdefXYZ";
    EXPECT_FALSE(EncryptAesEcb(nullptr, 16));
    EXPECT_FALSE(EncryptAesEcb(buf, 15));
    EXPECT_FALSE(DecryptAesEcb(buf, 0));
    ASSERT_TRUE(EncryptAesEcb(buf, 20));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 16, 3), "XYZ"); // the partial block is untouched
    ASSERT_TRUE(DecryptAesEcb(buf, 20));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 19), "0123456789abcdefXYZ");
}

} // namespace
