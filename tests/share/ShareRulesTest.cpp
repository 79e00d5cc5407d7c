// The rules of sharing that need no window and no network: the target table
// and addresses, the upload's check code and answer rules, the proxy choice
// and the stored proxy password.
#include "host/CConfigureInst.h"
#include "platform/SystemProxy.h"
#include "platform/SystemTime.h"
#include "relay/UploadService.h"
#include "share/ProxyChoice.h"
#include "share/ProxyPassword.h"
#include "share/ShareTargets.h"
#include "share/UploadJob.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace qn {
namespace {

TEST(ShareTargets, TableAndMenuAsTheyAreShipped)
{
    const struct {
        int id;
        const char* code;
        const char* key;
    } rows[] = {{176, "douban", "7c3fea6ad04ac42cb5f44c80d3036ea0"}, {177, "renren", "appkey"},
                {178, "tsina", "3851406927"}, {179, "tqq", "1164208739"}, {181, "weixin", "appkey"},
                {182, "qzone", "appkey"}};
    // The table has exactly as many rows as listed here. Each row is found by its id, and its icon
    // picture number equals that id.
    ASSERT_EQ(ShareTargets::Table().size(), std::size(rows));
    for (const auto& r : rows) {
        const ShareTargets::Target* t = ShareTargets::Find(r.id);
        ASSERT_NE(t, nullptr) << r.id;
        EXPECT_STREQ(t->code, r.code);
        EXPECT_STREQ(t->key, r.key);
        EXPECT_EQ(t->iconPicture, r.id);
    }
    // Id 180 is a gap in the table, so Find returns null for it.
    EXPECT_EQ(ShareTargets::Find(180), nullptr);
    // Only three targets are on the menu, in this order; the other rows exist in the table but are
    // not offered.
    const std::vector<int> menu(ShareTargets::MenuIds().begin(), ShareTargets::MenuIds().end());
    EXPECT_EQ(menu, (std::vector<int>{178, 179, 181}));
    EXPECT_EQ(QString::fromUtf16(ShareTargets::Find(178)->menuText), QString::fromUtf8("新浪微博"));
    EXPECT_EQ(QString::fromUtf16(ShareTargets::Find(179)->menuText), QString::fromUtf8("腾讯微博"));
    EXPECT_EQ(QString::fromUtf16(ShareTargets::Find(181)->menuText), QString::fromUtf8("发送到手机"));
}

TEST(ShareTargets, TheTitleIsStoredEncodedAndNeverEncodedAgain)
{
    // kTitle is kept percent-encoded. It is decoded here to compare its text, then encoded again
    // with hex in upper case; getting kTitle back shows that no byte was left raw.
    const QByteArray text = QByteArray::fromPercentEncoding(ShareTargets::kTitle);
    EXPECT_EQ(QString::fromUtf8(text), QString::fromUtf8("好久没写字了，用了#凡拓输入法墨笺#之后，发现字写得还是那么帅。你也快来体验吧！"));
    EXPECT_EQ(text.toPercentEncoding("", "", '%').toUpper(), QByteArray(ShareTargets::kTitle)) << "every byte encoded";

    // The address points at the relay's host and port with the share page query. The page and
    // picture addresses go in unencoded, and the title is appended as it is stored.
    const std::string address = ShareTargets::ShareAddress("10.0.0.5:38180", "tsina", "3851406927", ShareTargets::kPageUrl,
                                                           "http://10.0.0.5:38180/vududedovizadi/p/x.png", ShareTargets::kTitle);
    EXPECT_EQ(address, std::string("http://10.0.0.5:38180/?click=1&to=tsina&type=text&searchPic=1&key=3851406927&sign=on"
                                   "&url=http://ime.vantor.cn/quillnote/&pic=http://10.0.0.5:38180/vududedovizadi/p/x.png&title=")
                           + ShareTargets::kTitle);
    // No %25 means the % signs of the stored title were not encoded a second time.
    EXPECT_EQ(address.find("%25"), std::string::npos);
}

TEST(ShareTargets, PicturePathIsTheLocalTimeInTheShareFolder)
{
    SystemTime t;
    t.year = 2026, t.month = 3, t.day = 4, t.hour = 5, t.minute = 6, t.second = 7, t.milliseconds = 8;
    // Each field is zero-padded: 2026, 03, 04, 05, 06, 07 and a three-digit 008, giving
    // 20260304050607008.png.
    EXPECT_EQ(ShareTargets::PicturePath("/home/u/Share", t), "/home/u/Share/20260304050607008.png");
    // 250 characters of folder, a separator and 21 characters of name come to 272, so an empty
    // path is returned.
    EXPECT_EQ(ShareTargets::PicturePath(std::string(250, 'a'), t), "") << "longer than 260 bytes";
}

TEST(UploadJob, CheckCodeAndFileName)
{
    // FileName keeps the text after the last separator.
    EXPECT_EQ(UploadJob::FileName("/a/b/20261212204312123.png"), "20261212204312123.png");
    EXPECT_EQ(UploadJob::FileName("20261212204312123.png"), "20261212204312123.png") << "no separator: the whole path";
    // md5("imageqnpict20261212204312123.pngQmTZkwPr"), the check code the uploader sends
    EXPECT_EQ(relay::UploadService::CheckCode("20261212204312123.png"), "391da9a61fe6a0c41217b3f9a4bc0814");
}

TEST(UploadJob, AnswerRules)
{
    const struct {
        const char* body;
        bool good;
        const char* url;
    } cases[] = {
        {R"({"code":0,"data":"http://h/p.png"})", true, "http://h/p.png"},
        {"/* comment */ {\"code\":0, // more\n \"data\":\"u\"}", true, "u"},
        {R"({"code":"0","data":"http://h/p.png"})", false, ""},
        {R"({"code":0.0,"data":"u"})", false, ""},
        {R"({"code":1,"data":"u"})", false, ""},
        {R"({"code":0})", false, ""},
        {R"({"code":0,"data":5})", false, ""},
        {R"({"data":"u"})", false, ""},
        {R"([0,"u"])", false, ""},
        {"<html>502 Bad Gateway</html>", false, ""},
        {"", false, ""},
        {R"({"code":18446744073709551615,"data":"u"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        std::string url;
        EXPECT_EQ(UploadJob::ParseAnswer(c.body, url), c.good);
        EXPECT_EQ(url, c.url);
    }
    // Five thousand opening brackets must be refused rather than read ever deeper.
    std::string deep(5000, '[');
    std::string url;
    EXPECT_FALSE(UploadJob::ParseAnswer(deep, url)) << "nesting past the reader's limit";
}

TEST(UploadJob, WeixinInAnyCaseTakesTheWeChatBranch)
{
    // The match is the whole word without regard to case, so longer or shorter codes do not take
    // this branch.
    for (const char* t : {"weixin", "WEIXIN", "WeiXin"})
        EXPECT_TRUE(UploadJob::IsWeixin(t)) << t;
    for (const char* t : {"tsina", "weixin2", "", "weixi"})
        EXPECT_FALSE(UploadJob::IsWeixin(t)) << t;
    // WeixinText appends # and a fixed suffix to the picture address.
    EXPECT_EQ(UploadJob::WeixinText("http://h/p.png"), "http://h/p.png#88198-bgjock-4-9606-b4d07e91c3a25f68e0d7a1439c6b2e05");
}

TEST(ProxyPassword, DecryptsWhatTheSettingsStore)
{
    // The passwords cover plain ASCII, accented Latin and CJK text. Decrypt is compared against
    // the UTF-8 form of each.
    for (const char16_t* password : {u"secret", u"pässwört", u"a", u"一二三四五六七八九十"}) {
        const std::wstring stored = ProxyPassword::Encrypt(password);
        // The cipher text is made of four-character groups, so its length is always a multiple of
        // four.
        EXPECT_EQ(stored.size() % 4, 0u);
        EXPECT_EQ(ProxyPassword::Decrypt(stored), QString::fromUtf16(password).toStdString());
        // A trailing remainder shorter than a group is ignored.
        EXPECT_EQ(ProxyPassword::Decrypt(stored + L"12"), QString::fromUtf16(password).toStdString());
    }
    EXPECT_EQ(ProxyPassword::Decrypt(L""), "");
    // A zero unit ends the cipher text.
    const std::wstring stored = ProxyPassword::Encrypt(u"ab");
    // A 0000 group after the first group stops decoding there, so the result equals decrypting the
    // first group alone.
    EXPECT_EQ(ProxyPassword::Decrypt(stored.substr(0, 4) + L"0000" + stored.substr(4)), ProxyPassword::Decrypt(stored.substr(0, 4)));
}

// An in-memory settings store over a map. Each getter returns false for an absent key, which lets
// ProxyChoice see a setting as not found; GetNarrow hands out the wide text converted to UTF-8.
class FakeStore final : public IConfigureInst {
public:
    std::map<std::wstring, std::wstring> values;
    bool GetInt(std::wstring_view key, std::int32_t& out) override
    {
        auto it = values.find(std::wstring(key));
        if (it == values.end())
            return false;
        out = std::stoi(it->second);
        return true;
    }
    bool GetNarrow(std::wstring_view key, IIMEBuffer& out) override
    {
        auto it = values.find(std::wstring(key));
        if (it == values.end())
            return false;
        out.SetNarrow(QString::fromStdWString(it->second).toStdString());
        return true;
    }
    bool GetWide(std::wstring_view key, IIMEBuffer& out) override
    {
        auto it = values.find(std::wstring(key));
        if (it == values.end())
            return false;
        out.SetWide(it->second);
        return true;
    }
};

TEST(ProxyChoice, FromTheStoreOrTheSystem)
{
    // The environment holds a per-protocol list, an empty upper-case variable and a no_proxy list,
    // so that system mode has a known proxy to pick up.
    test::ScopedEnv proxyEnv("http_proxy", "http=proxy:8080;https=proxy:8443");
    test::ScopedEnv upperEnv("HTTP_PROXY", "");
    test::ScopedEnv noProxyEnv("no_proxy", "localhost,10.0.0.0/8");
    const std::wstring secret = ProxyPassword::Encrypt(u"s3cret");
    using Values = std::map<std::wstring, std::wstring>;
    // Type 3 is the manual setting, with server, port, user and an encrypted password.
    const Values manual{{L"/Common/ProxyType", L"3"}, {L"/Common/ProxyServer", L"proxy.lan"}, {L"/Common/ProxyPort", L"3128"},
                        {L"/Common/ProxyUser", L"anna"}, {L"/Common/ProxyPassword", secret}};
    auto with = [&](Values v, const std::wstring& key, const std::optional<std::wstring>& value) {
        if (value)
            v[key] = *value;
        else
            v.erase(key);
        return v;
    };
    const struct {
        const char* what;
        Values values;
        bool use;
        const char* proxy;
        const char* credentials;
    } cases[] = {
        {"manual with credentials", manual, true, "http://proxy.lan:3128", "anna:s3cret"},
        {"manual, no user, no password", with(with(manual, L"/Common/ProxyUser", L""), L"/Common/ProxyPassword", L""), true, "http://proxy.lan:3128", ""},
        {"manual, password only", with(manual, L"/Common/ProxyUser", std::nullopt), true, "http://proxy.lan:3128", ":s3cret"},
        {"port not found", with(manual, L"/Common/ProxyPort", std::nullopt), false, "", ""},
        {"type not readable", with(manual, L"/Common/ProxyType", std::nullopt), false, "", ""},
        {"direct", with(manual, L"/Common/ProxyType", L"1"), false, "", ""},
        {"system", with(manual, L"/Common/ProxyType", L"0"), true, "http://proxy:8080", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeStore store;
        store.values = c.values;
        const ProxyChoice choice = ProxyChoice::Choose(&store);
        EXPECT_EQ(choice.useProxy, c.use);
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.credentials, c.credentials);
    }
    FakeStore system;
    system.values = with(manual, L"/Common/ProxyType", L"0");
    // In system mode the no_proxy list is passed on unchanged.
    EXPECT_EQ(ProxyChoice::Choose(&system).noProxy, "localhost,10.0.0.0/8");
    EXPECT_FALSE(ProxyChoice::Choose(nullptr).useProxy) << "no store, no proxy";

    test::ScopedEnv off("http_proxy", "");
    // With http_proxy cleared and HTTP_PROXY empty, system mode finds nothing and uses no proxy.
    EXPECT_FALSE(ProxyChoice::Choose(&system).useProxy) << "system proxy switched off";
}

TEST(SystemProxy, ReadsTheEnvironment)
{
    const struct {
        const char* lower;
        const char* upper;
        bool enabled;
        const char* server;
    } cases[] = {
        {"http://proxy.lan:3128/", "", true, "proxy.lan:3128"},
        {"", "proxy:8080", true, "proxy:8080"},
        {"http://u:p@proxy:8080", "", true, "u:p@proxy:8080"},
        {"", "", false, ""},
    };
    for (const auto& c : cases) {
        test::ScopedEnv lower("http_proxy", c.lower);
        test::ScopedEnv upper("HTTP_PROXY", c.upper);
        // Both outputs start from values that are not the expected results, so each case shows
        // that Read sets them.
        bool enabled = true;
        std::string server = "x";
        EXPECT_TRUE(SystemProxy::Read(enabled, server));
        EXPECT_EQ(enabled, c.enabled) << c.lower << c.upper;
        EXPECT_EQ(server, c.server);
    }
    // From a per-protocol list the http= entry is taken; a plain host:port is returned whole.
    EXPECT_EQ(ProxyChoice::SystemServerEntry("http=proxy:8080;https=proxy:8443"), "proxy:8080");
    EXPECT_EQ(ProxyChoice::SystemServerEntry("proxy:8080"), "proxy:8080");
}

} // namespace
} // namespace qn
