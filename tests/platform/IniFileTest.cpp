/*
 * Tests IniFile in two ways: parsed text queried through GetString, GetInt, Keys and Sections, and
 * files on disk read and written through static calls that report a Status. The parameterized rows
 * fix the lookup rules: names match in any case, blanks and quotes are trimmed, the first match
 * wins, and encodings and buffer size are handled. The file tests check that writes keep untouched
 * lines, line endings and UTF-16. They also check that missing, unreadable, locked or oversized
 * files give a status and the default rather than a value.
 */
#include "platform/IniFile.h"
#include "support/FileBytes.h"

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using qn::IniFile;

using qn::test::ReadBytes;
using qn::test::WriteBytes;

// One row holds the file text, the section and key looked up, the default, the buffer size in
// characters and the expected value; name becomes the test's label.
struct ReadCase {
    const char* name;
    std::string file;
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* defaultValue;
    // The size counts a terminator, so a row gets one character less: 4 gives "abc", 1024 gives
    // 1023 x's, and 0 gives an empty string.
    size_t bufferChars;
    std::wstring expected;
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FromText)
{
    const ReadCase& c = GetParam();
    IniFile ini = IniFile::Parse(c.file);
    EXPECT_EQ(ini.GetString(c.section, c.key, c.defaultValue, c.bufferChars), c.expected);
}

// The padded line "  proxyServer  =  host.example  " checks trimming on both sides of the equals
// sign and a key that differs from the lookup in case.
const std::string kBasic = "[Common]\nProxyType=3\n  proxyServer  =  host.example  \n[Other]\nProxyType=9\n";

// Notable rows: in firstSectionWins, j exists only in the later [S] block, yet the lookup gives
// the default, so only the first block with a given name is searched. In keysBeforeHeader, keys
// before any header belong to the empty section name. In invalidUtf8, each bad byte becomes
// U+FFFD. In defaultTrailingBlanks, even the default loses its trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(
        ReadCase{"exact", kBasic, L"Common", L"ProxyType", L"d", 1024, L"3"},
        ReadCase{"sectionCase", kBasic, L"COMMON", L"ProxyType", L"d", 1024, L"3"},
        ReadCase{"keyCase", kBasic, L"Common", L"PROXYTYPE", L"d", 1024, L"3"},
        ReadCase{"whitespaceTrimmed", kBasic, L"Common", L"ProxyServer", L"d", 1024, L"host.example"},
        ReadCase{"otherSection", kBasic, L"Other", L"ProxyType", L"d", 1024, L"9"},
        ReadCase{"missingSection", kBasic, L"Nope", L"ProxyType", L"dflt", 1024, L"dflt"},
        ReadCase{"missingKey", kBasic, L"Common", L"Nope", L"dflt", 1024, L"dflt"},
        ReadCase{"defaultTrailingBlanks", kBasic, L"Common", L"Nope", L"dflt  ", 1024, L"dflt"},
        ReadCase{"emptyValue", "[s]\nk=\n", L"s", L"k", L"d", 1024, L""},
        ReadCase{"truncatedToBuffer", "[s]\nk=abcdef\n", L"s", L"k", L"", 4, L"abc"},
        ReadCase{"zeroBuffer", "[s]\nk=abcdef\n", L"s", L"k", L"", 0, L""},
        ReadCase{"quotesStripped", "[s]\nk=\" a b \"\n", L"s", L"k", L"", 1024, L" a b "},
        ReadCase{"firstKeyWins", "[s]\nk=1\nK=2\n", L"s", L"k", L"", 1024, L"1"},
        ReadCase{"firstSectionWins", "[s]\nk=1\n[S]\nk=2\nj=3\n", L"s", L"j", L"d", 1024, L"d"},
        ReadCase{"valueKeepsEquals", "[s]\nk=a=b\n", L"s", L"k", L"", 1024, L"a=b"},
        ReadCase{"crlf", "[s]\r\nk=v\r\n", L"s", L"k", L"", 1024, L"v"},
        ReadCase{"noFinalNewline", "[s]\nk=v", L"s", L"k", L"", 1024, L"v"},
        ReadCase{"commentSkipped", "[s]\n;k=c\nk=v\n", L"s", L"k", L"", 1024, L"v"},
        ReadCase{"lineWithoutEquals", "[s]\njunk line\nk=v\n", L"s", L"k", L"", 1024, L"v"},
        ReadCase{"brokenHeaderKeepsSection", "[s]\n[broken\nk=v\n", L"s", L"k", L"", 1024, L"v"},
        ReadCase{"keysBeforeHeader", "k=top\n[s]\nk=v\n", L"", L"k", L"", 1024, L"top"},
        ReadCase{"utf8Bom", "\xEF\xBB\xBF[s]\nk=\xE4\xB8\xAD\n", L"s", L"k", L"", 1024, L"中"},
        ReadCase{"utf16Le", std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0-\x4E\n\0", 18), L"s", L"k", L"", 1024, L"中"},
        ReadCase{"binaryValueCutAtNul", std::string("[s]\nk=ab\0cd\n", 12), L"s", L"k", L"", 1024, L"ab"},
        ReadCase{"longLine", "[s]\nk=" + std::string(100000, 'x') + "\n", L"s", L"k", L"", 1024,
                 std::wstring(1023, L'x')},
        ReadCase{"invalidUtf8", "[s]\nk=\xFF\xFEz\n", L"s", L"k", L"", 1024, L"\uFFFD\uFFFDz"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(IniFile, CountsMalformedLines)
{
    // Only "no equals" and "[broken" count as malformed; blank and comment lines do not. The
    // broken header does not start a section, so k still belongs to s.
    IniFile ini = IniFile::Parse("[s]\nno equals\n[broken\nk=v\n\n;comment\n");
    EXPECT_EQ(ini.MalformedLines(), 2u);
    EXPECT_EQ(ini.Keys(L"s"), std::vector<std::wstring>{L"k"});
    EXPECT_EQ(ini.Sections(), std::vector<std::wstring>{L"s"});
}

TEST(IniFile, GetInt)
{
    // GetInt reads a leading number, so "-7x" gives -7. Non-numeric text gives 0 rather than the
    // default, and an overflow is clamped to INT_MAX. Only a missing key yields the default 5.
    IniFile ini = IniFile::Parse("[s]\na=42\nb=-7x\nc=abc\nd=99999999999\n");
    EXPECT_EQ(ini.GetInt(L"s", L"a", 5), 42);
    EXPECT_EQ(ini.GetInt(L"s", L"b", 5), -7);
    EXPECT_EQ(ini.GetInt(L"s", L"c", 5), 0);
    EXPECT_EQ(ini.GetInt(L"s", L"d", 5), INT_MAX);
    EXPECT_EQ(ini.GetInt(L"s", L"missing", 5), 5);
}

class IniFiles : public ::testing::Test {
protected:
    // Each test gets its own temporary folder, which is removed along with the fixture.
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
    QTemporaryDir dir;
};

TEST_F(IniFiles, MissingFileGivesDefault)
{
    auto r = IniFile::ReadString(Path("none.ini"), L"s", L"k", L"dflt", 1024);
    EXPECT_EQ(r.status, IniFile::Status::Missing);
    EXPECT_EQ(r.value, L"dflt");
    // A file under a folder that does not exist is also Missing, not a separate error.
    r = IniFile::ReadString(Path("no/such/folder.ini"), L"s", L"k", L"dflt", 1024);
    EXPECT_EQ(r.status, IniFile::Status::Missing);
}

TEST_F(IniFiles, FolderIsUnreadable)
{
    // Passing the folder itself as the file reports Unreadable and still gives the default.
    auto r = IniFile::ReadString(dir.path().toStdString(), L"s", L"k", L"dflt", 1024);
    EXPECT_EQ(r.status, IniFile::Status::Unreadable);
    EXPECT_EQ(r.value, L"dflt");
}

TEST_F(IniFiles, WriteKeepsOtherLinesAndEncoding)
{
    const std::string path = Path("a.ini");
    // The starting file has a comment, CRLF endings, a blank line and bytes that are not valid
    // text; the writes below must keep all of these intact.
    WriteBytes(path, "; head\r\n[One]\r\nA=1\r\n\r\n[Two]\r\nbin=\xFF\xFE\r\n");
    ASSERT_EQ(IniFile::WriteString(path, L"one", L"B", L"2"), IniFile::Status::Ok);
    ASSERT_EQ(IniFile::WriteString(path, L"ONE", L"a", L"x y"), IniFile::Status::Ok);
    ASSERT_EQ(IniFile::WriteString(path, L"Three", L"c", L"中"), IniFile::Status::Ok);
    // Expected result: sections and keys are matched in any case while keeping the stored spelling
    // (A=x y). A new key goes after the section's last key and before its blank line, and a new
    // section goes at the end. New lines use the file's CRLF, and the value is written as UTF-8.
    EXPECT_EQ(ReadBytes(path), "; head\r\n[One]\r\nA=x y\r\nB=2\r\n\r\n[Two]\r\nbin=\xFF\xFE\r\n[Three]\r\nc=\xE4\xB8\xAD\r\n");
    // A nullopt value deletes the key. RemoveSection drops the [Two] header together with its bin
    // line but keeps the blank line before it.
    ASSERT_EQ(IniFile::WriteString(path, L"one", L"a", std::nullopt), IniFile::Status::Ok);
    ASSERT_EQ(IniFile::RemoveSection(path, L"two"), IniFile::Status::Ok);
    EXPECT_EQ(ReadBytes(path), "; head\r\n[One]\r\nB=2\r\n\r\n[Three]\r\nc=\xE4\xB8\xAD\r\n");
}

TEST_F(IniFiles, WriteCreatesFileAndKeepsUtf16)
{
    const std::string path = Path("new.ini");
    ASSERT_EQ(IniFile::WriteString(path, L"s", L"k", L"v"), IniFile::Status::Ok);
    // A newly created file gets plain LF endings.
    EXPECT_EQ(ReadBytes(path), "[s]\nk=v\n");

    const std::string wide = Path("wide.ini");
    WriteBytes(wide, std::string("\xFF\xFE[\0s\0]\0\n\0", 10));
    ASSERT_EQ(IniFile::WriteString(wide, L"s", L"k", L"v"), IniFile::Status::Ok);
    // In a UTF-16 LE file with a BOM, the added line is written in UTF-16 too, and reading it back
    // with other-case names finds the value.
    EXPECT_EQ(ReadBytes(wide), std::string("\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\n\0", 18));
    EXPECT_EQ(IniFile::ReadString(wide, L"S", L"K", L"", 16).value, L"v");
}

TEST_F(IniFiles, ReaderMeetingWriterIsBusy)
{
    const std::string path = Path("busy.ini");
    WriteBytes(path, "[s]\nk=v\n");
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An exclusive flock on a separate descriptor stands for a writer at work. The reader gives up
    // with Busy and the default instead of waiting, and once the lock is closed the same read
    // succeeds.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto r = IniFile::ReadString(path, L"s", L"k", L"", 16);
    EXPECT_EQ(r.status, IniFile::Status::Busy);
    EXPECT_EQ(r.value, L"");
    close(fd);
    EXPECT_EQ(IniFile::ReadString(path, L"s", L"k", L"", 16).value, L"v");
}

TEST_F(IniFiles, OversizedFileIsRefusedAndKept)
{
    const std::string path = Path("huge.ini");
    // The file is kMaxFileBytes plus the 8 bytes of the header line, so it is over the limit. Both
    // read and write refuse it, and the write leaves the file at its original size.
    std::string huge = "[s]\nk=v\n" + std::string(IniFile::kMaxFileBytes, 'z');
    WriteBytes(path, huge);
    EXPECT_EQ(IniFile::ReadString(path, L"s", L"k", L"d", 16).status, IniFile::Status::TooLarge);
    EXPECT_EQ(IniFile::WriteString(path, L"s", L"k", L"w"), IniFile::Status::TooLarge);
    EXPECT_EQ(ReadBytes(path).size(), huge.size());
}

} // namespace
