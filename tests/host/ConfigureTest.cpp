/*
 * Tests the configuration store that CConfigureInst reads through CConfigure. It covers which
 * folders are resolved from the XDG variables and the conf files, how stored values are decoded,
 * and how keys fall back across common.ini, the account's user.ini and the module's default.ini.
 * It also covers how the store copes with locked, garbled or missing files. Most cases write INI
 * text into the fixture's temporary tree and only then build an instance with MakeInst. A few
 * cases then rewrite or lock a file and query again through the same instance.
 */
#include "HostFixture.h"

#include "host/CConfigureInst.h"
#include "host/ImeFolders.h"
#include "platform/Folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace qn;
using namespace qn::test;

// Creates the user data folder and a "module" folder in the temporary tree, so every case starts
// with both present and only the INI files it writes itself.
class ConfigureStore : public HostFixture {
protected:
    ConfigureStore()
    {
        Folders::EnsureFolder(UserDataFolder());
        Folders::EnsureFolder(Path("module"));
    }
    // Builds a CConfigure over the user data folder and the module folder, wraps it in
    // CConfigureInst and calls Init(1). MissingCommonIni expects the "cache mode 1" log line from
    // that call.
    std::unique_ptr<CConfigureInst> MakeInst()
    {
        auto inst = std::make_unique<CConfigureInst>(std::make_unique<CConfigure>(UserDataFolder(), Path("module")));
        inst->Init(1);
        return inst;
    }
    // Replaces common.ini with a [Common] header followed by body, so body must supply its own
    // newline-ended key=value lines.
    void Common(const std::string& body) { WriteBytes(UserDataFolder() + "/common.ini", "[Common]\n" + body); }
};

// With no conf files, the folders come from the XDG variables the fixture set. Once the system
// conf under etc names exePath and CommonAppData, and the user conf under config names AppData,
// those values win. The trailing slash on AppData is expected to be dropped, and the user and
// program folders named there are expected to exist afterwards.
TEST_F(ConfigureStore, FoldersFollowXdgAndConf)
{
    EXPECT_EQ(ImeFolders::UserData(), UserDataFolder());
    EXPECT_EQ(ImeFolders::CommonData(), Path("common/Vantor/VantorPinyin"));
    EXPECT_EQ(ImeFolders::ProgramFolder(), Folders::ExecutableDir());
    EXPECT_TRUE(Folders::IsFolder(Path("common/Vantor/VantorPinyin")));

    Folders::EnsureFolder(Path("etc/Vantor"));
    Folders::EnsureFolder(Path("config/Vantor"));
    WriteBytes(Path("etc/Vantor/VantorPinyin.conf"), "exePath=" + Path("ime/bin") + "\nCommonAppData=" + Path("all") + "\n");
    WriteBytes(Path("config/Vantor/VantorPinyin.conf"), "AppData=" + Path("mine/deep") + "/\n");
    EXPECT_EQ(ImeFolders::UserData(), Path("mine/deep"));
    EXPECT_EQ(ImeFolders::CommonData(), Path("all"));
    EXPECT_EQ(ImeFolders::ProgramFolder(), Path("ime/bin"));
    EXPECT_TRUE(Folders::IsFolder(Path("mine/deep")));
    EXPECT_TRUE(Folders::IsFolder(Path("ime/bin")));
}

// With no common.ini, a narrow string read still succeeds with empty text. An integer read fails
// and leaves the caller's 77 untouched.
TEST_F(ConfigureStore, MissingCommonIni)
{
    auto inst = MakeInst();
    CIMEBuffer server;
    EXPECT_TRUE(inst->GetNarrow(CConfigureInst::kProxyServer, server));
    EXPECT_EQ(server.Narrow(), "");
    std::int32_t type = 77;
    EXPECT_FALSE(inst->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 77);
    EXPECT_TRUE(Logged(16, L"Configure", L"ConfigureInst初始化,cache mode 1"));
}

// An '@' prefix is stripped and everything from a second '@' on is dropped, so "@proxy.local@attr"
// reads as "proxy.local". A value without '@', such as the port 8080, is read as written, and the
// password goes through the wide getter.
TEST_F(ConfigureStore, FiveProxyKeys)
{
    Common("/Common/ProxyType=@3\n/Common/ProxyServer=@proxy.local@attr\n/Common/ProxyPort=8080\n"
           "/Common/ProxyUser=@用户\n/Common/ProxyPassword=@00ff12ab\n");
    auto inst = MakeInst();
    std::int32_t type = -1;
    ASSERT_TRUE(inst->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 3);
    CIMEBuffer server, port, user, password;
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyServer, server));
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyPort, port));
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyUser, user));
    ASSERT_TRUE(inst->GetWide(CConfigureInst::kProxyPassword, password));
    EXPECT_EQ(server.Narrow(), "proxy.local");
    EXPECT_EQ(port.Narrow(), "8080");
    EXPECT_EQ(user.Narrow(), "用户");
    EXPECT_EQ(password.Wide(), L"00ff12ab");
}

// The test expects GetInt to accept "0", "-4" and "@12x" (giving 12), and to refuse "abc", "00"
// and a missing key. On refusal v must keep its 99, which value_or(99) checks.
TEST_F(ConfigureStore, IntegerRule)
{
    Common("/Common/A=0\n/Common/B=@12x\n/Common/C=abc\n/Common/D=00\n/Common/E=-4\n");
    auto inst = MakeInst();
    const std::pair<const wchar_t*, std::optional<int>> cases[] = {
        {L"/Common/A", 0}, {L"/Common/B", 12}, {L"/Common/C", std::nullopt}, {L"/Common/D", std::nullopt},
        {L"/Common/E", -4}, {L"/Common/Missing", std::nullopt}};
    for (auto [key, expected] : cases) {
        std::int32_t v = 99;
        EXPECT_EQ(inst->GetInt(key, v), expected.has_value()) << key;
        EXPECT_EQ(v, expected.value_or(99)) << key;
    }
}

// The stored text is @a\tb@x: the "\t" escape becomes a real tab and the "@x" after it is dropped.
TEST_F(ConfigureStore, ValueWithAttributeText)
{
    Common("/Common/ProxyServer=@a\\tb@x\n");
    auto inst = MakeInst();
    CIMEBuffer out;
    ASSERT_TRUE(inst->GetWide(CConfigureInst::kProxyServer, out));
    EXPECT_EQ(out.Wide(), L"a\tb");
}

// Each row is stored text then decoded value. An escaped '@' stays literal while an unescaped one
// ends the value ("a\@b@c" gives "a@b"). "@@x" gives empty text, unknown escapes lose their
// backslash ("\q\x" gives "qx"), and a lone trailing backslash is dropped. An '@' also cuts the
// value when the text did not start with one ("no@at start" gives "no").
TEST(ConfigureValue, Escapes)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"plain", L"plain"},       {L"@lead", L"lead"},          {L"@@x", L""},
        {L"a\\@b@c", L"a@b"},        {L"\\\\", L"\\"},             {L"\\t\\n\\r", L"\t\n\r"},
        {L"\\q\\x", L"qx"},          {L"end\\", L"end"},            {L"@x@y@z", L"x"},
        {L"", L""},                  {L"no@at start", L"no"}};
    for (auto [stored, value] : cases)
        EXPECT_EQ(CConfigure::DecodeValue(stored), value) << stored;
}

// With activedAccount empty, a key outside /Common is found in Account/.common/user.ini before
// default.ini, and the '@' rule applies there too. A key found only in default.ini is still
// returned, and a key in no layer fails.
TEST_F(ConfigureStore, KeysOutsideCommon)
{
    Common("/Common/activedAccount=\n/Other/Key=from common\n");
    Folders::EnsureFolder(UserDataFolder() + "/Account/.common");
    WriteBytes(UserDataFolder() + "/Account/.common/user.ini", "[Default]\n/Other/Key=@from user@attr\n");
    WriteBytes(Path("module/default.ini"), "[Default]\n/Other/Key=from default\n/Only/Default=@d\n/Common/X=no\n");
    auto inst = MakeInst();
    CIMEBuffer a, b, c, d;
    ASSERT_TRUE(inst->GetWide(L"/Other/Key", a));
    EXPECT_EQ(a.Wide(), L"from user");
    ASSERT_TRUE(inst->GetWide(L"/Only/Default", b));
    EXPECT_EQ(b.Wide(), L"d");
    EXPECT_FALSE(inst->GetWide(L"/Nowhere/Key", c));
    // "/Common" keys never fall back to the other layers.
    ASSERT_TRUE(inst->GetWide(L"/Common/X", d));
    // default.ini holds "/Common/X=no", yet the read succeeds with empty text.
    EXPECT_EQ(d.Wide(), L"");
    // Only slash keys longer than one character.
    EXPECT_FALSE(inst->GetWide(L"/", c));
    // A key without a leading slash is refused even though "/Other/Key" exists.
    EXPECT_FALSE(inst->GetWide(L"Other/Key", c));
}

// A non-empty activedAccount selects Account/<name>/user.ini. After common.ini is rewritten to
// name "../../escape", the same instance finds nothing for /K/V, and the .common account folder is
// expected to exist.
TEST_F(ConfigureStore, ActiveAccountFolder)
{
    Common("/Common/activedAccount=@alice\n");
    Folders::EnsureFolder(UserDataFolder() + "/Account/alice");
    WriteBytes(UserDataFolder() + "/Account/alice/user.ini", "[Default]\n/K/V=alice's\n");
    auto inst = MakeInst();
    CIMEBuffer v;
    ASSERT_TRUE(inst->GetWide(L"/K/V", v));
    EXPECT_EQ(v.Wide(), L"alice's");

    Common("/Common/activedAccount=@../../escape\n");
    // Assigning a fresh buffer inside the call clears the earlier result before the lookup.
    EXPECT_FALSE(inst->GetWide(L"/K/V", v = CIMEBuffer()));
    EXPECT_TRUE(Folders::IsFolder(UserDataFolder() + "/Account/.common"));
}

// An exclusive flock on common.ini makes every read attempt find the file busy. The store logs
// attempts 1 through 19, then gives up and reports success with empty text, so no "20th attempt"
// line appears. After close releases the lock, the same instance reads "host".
TEST_F(ConfigureStore, BusyFileIsRetriedTwentyTimes)
{
    Common("/Common/ProxyServer=host\n");
    const std::string path = UserDataFolder() + "/common.ini";
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    auto inst = MakeInst();
    CIMEBuffer out;
    EXPECT_TRUE(inst->GetNarrow(CConfigureInst::kProxyServer, out)); // gives up: the empty text
    EXPECT_EQ(out.Narrow(), "");
    const std::wstring wpath(path.begin(), path.end());
    EXPECT_TRUE(Logged(16, L"IMEINI", L"第1次尝试读, File: " + wpath + L", App: Common, Key: /Common/ProxyServer"));
    EXPECT_TRUE(Logged(16, L"IMEINI", L"第19次尝试读, File: " + wpath + L", App: Common, Key: /Common/ProxyServer"));
    EXPECT_FALSE(Logged(16, L"IMEINI", L"第20次尝试读, File: " + wpath + L", App: Common, Key: /Common/ProxyServer"));
    close(fd);
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyServer, out));
    EXPECT_EQ(out.Narrow(), "host");
}

// common.ini holds a line with no '=', 5000 arbitrary bytes and a 200000-character value. The port
// line before them still reads as "81", the long value comes back cut to 1023 characters, and at
// least one IMEINI line must mention "malformed".
TEST_F(ConfigureStore, BadInputIsLoggedAndSurvived)
{
    std::string junk = "[Common]\nno equals sign here\n/Common/ProxyPort=81\n";
    for (int i = 0; i < 5000; ++i)
        junk += static_cast<char>((i * 7919) & 0xFF);
    junk += "\n/Common/ProxyServer=" + std::string(200000, 'h') + "\n";
    WriteBytes(UserDataFolder() + "/common.ini", junk);
    auto inst = MakeInst();
    CIMEBuffer port, server;
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyPort, port));
    EXPECT_EQ(port.Narrow(), "81");
    ASSERT_TRUE(inst->GetNarrow(CConfigureInst::kProxyServer, server));
    EXPECT_EQ(server.Narrow(), std::string(1023, 'h')); // the 1024-character read buffer
    bool loggedMalformed = false;
    for (const LogLine& l : Logs())
        loggedMalformed = loggedMalformed || (l.module == L"IMEINI" && l.text.find(L"malformed") != std::wstring::npos);
    EXPECT_TRUE(loggedMalformed);

    // A folder where the file should be.
    std::remove((UserDataFolder() + "/common.ini").c_str());
    // A folder with the file's name makes the read succeed with empty text rather than fail.
    Folders::EnsureFolder(UserDataFolder() + "/common.ini");
    EXPECT_TRUE(inst->GetNarrow(CConfigureInst::kProxyPort, port = CIMEBuffer()));
    EXPECT_EQ(port.Narrow(), "");
}

// GetConfigureInst must return the same non-null pointer on each call.
TEST_F(ConfigureStore, ProcessWideInstance)
{
    Common("/Common/ProxyType=0\n");
    IConfigureInst* inst = GetConfigureInst();
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst, GetConfigureInst());
}

} // namespace
