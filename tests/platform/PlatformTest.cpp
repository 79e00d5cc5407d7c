/*
 * Unit tests for the platform layer. They cover conversion between UTF-8, UTF-16, wide strings and
 * little-endian bytes, including replacement of malformed input; XDG folder lookup, path joining
 * and folder creation; the configuration-file reader; tick and calendar clocks; AES-ECB, MD5 and
 * RC4 against fixed vectors; and an exclusive file lock. Environment-dependent cases set variables
 * through ScopedEnv, and disk-touching cases work inside a QTemporaryDir.
 */
#include "platform/Crypto.h"
#include "platform/ExclusiveFile.h"
#include "platform/Folders.h"
#include "platform/RegistryConf.h"
#include "platform/SystemTime.h"
#include "platform/TickCount.h"
#include "platform/Utf16.h"
#include "support/ScopedEnv.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace qn;

using test::ScopedEnv;

TEST(Utf16, RoundTrips)
{
    const std::string utf8 = "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // a é 中 😀
    const std::u16string utf16 = u"a\u00E9\u4E2D\U0001F600";
    EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
    EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
    EXPECT_EQ(Utf8ToWide(utf8), L"a\u00E9\u4E2D\U0001F600");
    EXPECT_EQ(WideToUtf8(L"a\u00E9\u4E2D\U0001F600"), utf8);
    EXPECT_EQ(WideToUtf16(L"\U0001F600"), u"\U0001F600");
    EXPECT_EQ(Utf16ToWide(u"\U0001F600"), L"\U0001F600");
    // The little-endian byte form writes each UTF-16 unit low byte first, so 'A' becomes 41 00 and
    // U+4E2D becomes 2D 4E.
    EXPECT_EQ(Utf16ToLeBytes(u"A\u4E2D"), std::string("A\0\x2D\x4E", 4));
    // A trailing odd byte cannot form a whole unit, so it is dropped: the five-byte input yields
    // only two units.
    EXPECT_EQ(LeBytesToUtf16(std::string("A\0\x2D\x4E\x01", 5)), u"A\u4E2D");
}

TEST(Utf16, BadInputBecomesReplacement)
{
    // Each malformed sequence here yields a single U+FFFD, not one per byte, and decoding resumes
    // after it, as the 'z' following the overlong pair shows.
    EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD");          // truncated
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAFz"), u"\uFFFDz");        // overlong
    EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");      // encoded surrogate
    EXPECT_EQ(Utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");    // lone surrogate
    // 0x110000 is one past the last Unicode code point, so a wide character holding it also
    // becomes the replacement character.
    EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(Folders, XdgVariablesAndDefaults)
{
    // HOME feeds the fallback defaults. Inside the block, the empty XDG variables are treated like
    // unset ones, so the defaults under HOME and /etc/xdg apply.
    ScopedEnv home("HOME", "/home/someone");
    {
        ScopedEnv data("XDG_DATA_HOME", "");
        ScopedEnv conf("XDG_CONFIG_DIRS", "");
        EXPECT_EQ(Folders::DataHome(), "/home/someone/.local/share");
        EXPECT_EQ(Folders::ConfigDirs(), std::vector<std::string>{"/etc/xdg"});
    }
    ScopedEnv data("XDG_DATA_HOME", "/x/data");
    // The relative entry and the empty entry between the two colons are dropped, while the
    // trailing slash of /b/ is kept as written.
    ScopedEnv dirs("XDG_DATA_DIRS", "relative:/a::/b/");
    EXPECT_EQ(Folders::DataHome(), "/x/data");
    EXPECT_EQ(Folders::DataDirs(), (std::vector<std::string>{"/a", "/b/"}));
}

TEST(Folders, JoinUsesOneSeparator)
{
    // Slashes at the join point collapse to one, a root first part does not double its slash, and
    // an empty second part adds no slash.
    EXPECT_EQ(Folders::Join("/a/", "/b"), "/a/b");
    EXPECT_EQ(Folders::Join("/a", "b/c"), "/a/b/c");
    EXPECT_EQ(Folders::Join("/", "b"), "/b");
    EXPECT_EQ(Folders::Join("/a", ""), "/a");
}

TEST(Folders, EnsureFolderCreatesParents)
{
    QTemporaryDir dir;
    const std::string deep = dir.filePath("a/b/c").toStdString();
    EXPECT_TRUE(Folders::EnsureFolder(deep));
    EXPECT_TRUE(Folders::IsFolder(deep));
    // A second call on an existing folder still succeeds. A path that would need a folder under a
    // regular file fails, and so does an empty path.
    EXPECT_TRUE(Folders::EnsureFolder(deep));
    std::ofstream(dir.filePath("file").toStdString()) << "x";
    EXPECT_FALSE(Folders::EnsureFolder(dir.filePath("file/sub").toStdString()));
    EXPECT_FALSE(Folders::EnsureFolder(""));
}

TEST(Folders, Executable)
{
    // Depends on the test binary being built under the name platform_tests.
    EXPECT_EQ(Folders::ExecutableBaseName(), "platform_tests");
    EXPECT_TRUE(Folders::IsFile(Folders::Join(Folders::ExecutableDir(), "platform_tests")));
}

TEST(Folders, RuntimeDirIsPrivate)
{
    QTemporaryDir tmp;
    // With XDG_RUNTIME_DIR empty, the runtime folder is created under TMPDIR, and its permission
    // bits must be exactly 0700, owner only.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    ScopedEnv tmpdir("TMPDIR", tmp.path().toStdString());
    const std::string dir = Folders::RuntimeDir();
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // rfind with start position 0 works as a prefix check, confirming that the folder lies inside
    // the temporary TMPDIR.
    EXPECT_EQ(dir.rfind(tmp.path().toStdString(), 0), 0u);
}

TEST(RegistryConf, MachineAndUserFiles)
{
    QTemporaryDir dir;
    const std::string sys1 = dir.filePath("sys1").toStdString(), sys2 = dir.filePath("sys2").toStdString();
    const std::string user = dir.filePath("user").toStdString();
    // Two machine config dirs and one user dir are set up, and each gets a Vantor subfolder
    // holding VantorPinyin.conf.
    ScopedEnv dirs("XDG_CONFIG_DIRS", sys1 + ":" + sys2);
    ScopedEnv home("XDG_CONFIG_HOME", user);
    for (const auto& d : {sys1, sys2, user})
        Folders::EnsureFolder(d + "/Vantor");
    std::ofstream(sys1 + "/Vantor/VantorPinyin.conf") << "exePath=\nCommonAppData=/common\n";
    std::ofstream(sys2 + "/Vantor/VantorPinyin.conf") << "exePath=/opt/ime\nCommonAppData=/other\n";
    std::ofstream(user + "/Vantor/VantorPinyin.conf") << "AppData = /home/u/ime \n[x]\nexePath=/no\n";

    EXPECT_EQ(RegistryConf::ReadMachine("exePath"), "/opt/ime");   // empty value does not count
    // Key lookup ignores case. sys1's non-empty CommonAppData wins over sys2's, so the first
    // directory in the list takes precedence.
    EXPECT_EQ(RegistryConf::ReadMachine("commonappdata"), "/common");
    // Spaces around the key and the value are trimmed. The exePath line after the [x] header is
    // not read as a top-level key, so the user lookup finds nothing.
    EXPECT_EQ(RegistryConf::ReadUser("AppData"), "/home/u/ime");
    EXPECT_EQ(RegistryConf::ReadUser("exePath"), std::nullopt);
    // A key present only in the user file is not found by ReadMachine.
    EXPECT_EQ(RegistryConf::ReadMachine("AppData"), std::nullopt);
}

TEST(Clock, TickCountAdvancesAndTimeBreaksDown)
{
    const std::uint32_t t0 = TickCount();
    SystemTime utc;
    ASSERT_TRUE(SystemTime::Utc(utc));
    EXPECT_GE(utc.year, 2024);
    EXPECT_LT(utc.milliseconds, 1000);
    const std::uint32_t t1 = TickCount();
    // Unsigned subtraction keeps the elapsed difference correct even if the counter wrapped
    // between the two reads.
    EXPECT_LT(static_cast<std::uint32_t>(t1 - t0), 10000u);

    SystemTime fixed;
    // 2014-08-14 06:05:27.093 UTC, a Thursday
    ASSERT_TRUE(SystemTime::FromTimePoint(std::chrono::system_clock::time_point(std::chrono::milliseconds(1407996327093)),
                                          true, fixed));
    // The sub-second remainder 093 of the time point becomes milliseconds 93, and Thursday comes
    // out as dayOfWeek 4.
    EXPECT_EQ(std::vector<int>({fixed.year, fixed.month, fixed.day, fixed.hour, fixed.minute, fixed.second,
                                fixed.milliseconds, fixed.dayOfWeek}),
              std::vector<int>({2014, 8, 14, 6, 5, 27, 93, 4}));
}

// Lower-case hex of n bytes, high nibble first, used to compare cipher output with expected
// vectors as text.
std::string Hex(const std::uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

TEST(Crypto, KnownVectors)
{
    // FIPS-197 appendix C.1
    Crypto::Key128 key;
    for (int i = 0; i < 16; ++i)
        key[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
    // Two identical plaintext blocks are used. ECB encrypts each 16-byte block on its own, so both
    // ciphertext halves must match.
    std::uint8_t block[32];
    for (int i = 0; i < 16; ++i)
        block[i] = block[16 + i] = static_cast<std::uint8_t>(i * 0x11);
    ASSERT_TRUE(Crypto::AesEcbEncrypt(key, block, 32));
    EXPECT_EQ(Hex(block, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(Hex(block + 16, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
    ASSERT_TRUE(Crypto::AesEcbDecrypt(key, block, 32));
    EXPECT_EQ(Hex(block, 16), "00112233445566778899aabbccddeeff");

    // A null buffer is refused, and so are lengths that are zero or not a multiple of the 16-byte
    // block size.
    EXPECT_FALSE(Crypto::AesEcbEncrypt(key, nullptr, 16));
    EXPECT_FALSE(Crypto::AesEcbEncrypt(key, block, 15));
    EXPECT_FALSE(Crypto::AesEcbDecrypt(key, block, 17));
    EXPECT_FALSE(Crypto::AesEcbDecrypt(key, block, 0));

    EXPECT_EQ(Crypto::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::Md5Hex("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");

    // RFC 6229, 128-bit key 0x0102...10, key stream at offset 0
    for (int i = 0; i < 16; ++i)
        key[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i + 1);
    std::uint8_t zeros[16] = {};
    ASSERT_TRUE(Crypto::Rc4(key, zeros, 16));
    EXPECT_EQ(Hex(zeros, 16), "9ac7cc9a609d1ef7b2932899cde41b97");
    // Running RC4 again with the same key XORs the same key stream back, restoring the zeros. This
    // shows that each call starts from a fresh key schedule.
    ASSERT_TRUE(Crypto::Rc4(key, zeros, 16));
    EXPECT_EQ(Hex(zeros, 16), std::string(32, '0'));
}

TEST(ExclusiveFile, SecondOpenIsBusyUntilClosed)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("x.dat").toStdString();
    ExclusiveFile a, b;
    ASSERT_EQ(a.Open(path), ExclusiveFile::Status::Ok);
    // A newly created file has size 0. While a holds it, a second open of the same path reports
    // Busy, not Failed.
    EXPECT_EQ(a.Size(), 0);
    EXPECT_EQ(b.Open(path), ExclusiveFile::Status::Busy);
    ASSERT_TRUE(a.Replace("hello", 5));
    // After Close, b can open the path and read back what Replace wrote.
    a.Close();
    ASSERT_EQ(b.Open(path), ExclusiveFile::Status::Ok);
    char buf[5];
    ASSERT_TRUE(b.ReadAll(buf, 5));
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Asking for more bytes than the file holds fails; it does not return a short read.
    EXPECT_FALSE(b.ReadAll(buf, 6));
    // Opening a folder as a file gives Failed.
    EXPECT_EQ(ExclusiveFile().Open(dir.path().toStdString()), ExclusiveFile::Status::Failed);
}

} // namespace
