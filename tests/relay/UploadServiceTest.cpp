// The picture upload service and the share page: the parts one by one, then
// the whole service inside a running relay over real HTTP on loopback.
#include "relay/MultipartForm.h"
#include "relay/PictureStore.h"
#include "relay/PngHeader.h"
#include "relay/RateLimiter.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"
#include "relay/SharePage.h"
#include "relay/UploadService.h"
#include "support/ExifJpeg.h"
#include "support/FileBytes.h"
#include "support/HttpExchange.h"

#include <QTemporaryDir>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <json/json.h>

namespace qn::relay {
namespace {

namespace fs = std::filesystem;
using test::BodyOf;
using test::Exchange;
using test::MultipartBody;
using test::PostRequest;
using test::StatusOf;

// The same MultipartForm object is parsed again for every case below, so each Parse must start
// from a clean state.
TEST(MultipartForm, ReadsFieldsAndFilesAndRefusesWhatIsNotAForm)
{
    const std::string type = std::string("multipart/form-data; boundary=") + test::kTestBoundary;
    // The file bytes hold a NUL, a CRLF and a "--" so that binary data and near-boundary text are
    // shown not to end the part early.
    const std::string good = MultipartBody({{"apid", "qnpict"}, {"type", "image"}}, "a.png", std::string("\0\r\n--x", 6));
    MultipartForm form;
    ASSERT_EQ(form.Parse(type, good), MultipartForm::Status::Ok);
    // Three parts: the two plain fields plus the file, which the helper sends under the field name
    // "file".
    ASSERT_EQ(form.Parts().size(), 3u);
    EXPECT_EQ(form.Find("apid")->data, "qnpict");
    EXPECT_FALSE(form.Find("apid")->hasFileName);
    EXPECT_EQ(form.Find("file")->fileName, "a.png");
    EXPECT_EQ(form.Find("file")->data, std::string_view("\0\r\n--x", 6));

    // Twenty small fields, enough to trip the part limit; the closing delimiter is appended so the
    // body is otherwise complete.
    std::string many;
    for (int i = 0; i < 20; ++i)
        many += std::string("--") + test::kTestBoundary + "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
    many += std::string("--") + test::kTestBoundary + "--\r\n";
    const struct {
        const char* name;
        std::string contentType;
        std::string body;
        MultipartForm::Status status;
    } cases[] = {
        {"quoted boundary", std::string("multipart/form-data; boundary=\"") + test::kTestBoundary + "\"", good, MultipartForm::Status::Ok},
        {"preamble", type, "preamble\r\n" + good, MultipartForm::Status::Ok},
        {"not a form", "application/json", good, MultipartForm::Status::NotMultipart},
        {"no boundary", "multipart/form-data", good, MultipartForm::Status::BadBoundary},
        {"overlong boundary", "multipart/form-data; boundary=" + std::string(71, 'b'), good, MultipartForm::Status::BadBoundary},
        {"cut off", type, good.substr(0, good.size() / 2), MultipartForm::Status::Malformed},
        {"empty", type, "", MultipartForm::Status::Malformed},
        {"no disposition", type, std::string("--") + test::kTestBoundary + "\r\nX: y\r\n\r\nv\r\n--" + test::kTestBoundary + "--", MultipartForm::Status::Malformed},
        {"too many parts", type, many, MultipartForm::Status::TooManyParts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(form.Parse(c.contentType, c.body), c.status);
    }
}

TEST(PngHeader, AcceptsARealPictureAndRefusesDamagedHeaders)
{
    const std::string png = test::PlainPng(560, 732);
    const auto header = PngHeader::Read(png);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 560u);
    EXPECT_EQ(header->height, 732u);

    // Copies the good picture and overwrites one byte. Offset 1 lies in the 8-byte PNG signature,
    // 12 in the first chunk's type, and 18 inside the header's width field, so the stored CRC no
    // longer matches.
    auto damaged = [&](size_t at, char value) {
        std::string copy = png;
        copy[at] = value;
        return copy;
    };
    const struct {
        const char* name;
        std::string bytes;
    } bad[] = {
        {"empty", ""},
        {"text", "hello, this is not a picture at all....."},
        {"signature", damaged(1, 'Q')},
        {"chunk type", damaged(12, 'X')},
        {"width changed under the CRC", damaged(18, '\x7f')},
        {"header only half", png.substr(0, 20)},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_FALSE(PngHeader::Read(b.bytes));
    }
}

TEST(PictureStore, KeepsTheNewestWithinItsQuotaUnderUnguessableNames)
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath("store").toStdString();
    // A 250-byte quota; with 100-byte pictures, a third Put pushes the total to 300 and the oldest
    // is dropped.
    PictureStore store(folder, {250, 3});
    std::string error;
    ASSERT_TRUE(store.Open(&error)) << error;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        // Each Put makes its own name; the contents differ only in the repeated letter, so Get can
        // show which ones survived.
        const auto name = store.Put(std::string(100, char('a' + i)), &error);
        ASSERT_TRUE(name) << error;
        EXPECT_TRUE(PictureStore::IsWellFormedName(*name)) << *name;
        names.push_back(*name);
    }
    // 100 bytes each under a 250-byte quota: the two newest remain.
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_FALSE(store.Get(names[0]));
    EXPECT_FALSE(store.Get(names[1]));
    EXPECT_EQ(*store.Get(names[3]), std::string(100, 'd'));
    EXPECT_FALSE(store.Put(std::string(251, 'x'), &error)) << "larger than the whole store";

    // Each name breaks the accepted shape: parent-folder steps, empty, an upper-case extension, an
    // absolute path, or a slash inside the stem.
    for (const char* name : {"../store/x.png", "", "0123456789abcdef0123456789abcdef.PNG", "/etc/passwd",
                             "0123456789abcdef0123456789abcde/.png"})
        EXPECT_FALSE(store.Get(name)) << name;

    // A new run takes in what is there, oldest first.
    PictureStore again(folder, {250, 3});
    ASSERT_TRUE(again.Open(&error));
    EXPECT_EQ(again.Count(), 2u);
    // Two 100-byte files are left from the first store, which gives 200 bytes.
    EXPECT_EQ(again.UsedBytes(), 200u);
    // The store folder is made readable and writable by its owner alone.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(RateLimiter, AllowsABurstThenRefillsOverTime)
{
    // With these settings a client has two tokens at once. The refusal on the third call and the
    // success one second later show the refill; the table holds at most two clients, so taking in
    // "c" pushes another one out.
    RateLimiter limiter({2, 60, 2});
    const auto t0 = RateLimiter::Clock::now();
    EXPECT_TRUE(limiter.Allow("a", t0));
    EXPECT_TRUE(limiter.Allow("a", t0));
    EXPECT_FALSE(limiter.Allow("a", t0));
    EXPECT_TRUE(limiter.Allow("b", t0)) << "another client has its own bucket";
    EXPECT_TRUE(limiter.Allow("a", t0 + std::chrono::seconds(1)));
    EXPECT_TRUE(limiter.Allow("c", t0));
    EXPECT_EQ(limiter.ClientCount(), 2u) << "the table stays bounded";
}

TEST(SharePage, ForwardsToEachNetworksOwnShareAddress)
{
    // The share page address, the title and the picture address are each percent-encoded in full
    // before being put into the network's query. The # in the title becomes %23, and the colons
    // and slashes become %3A and %2F.
    const std::string pic = "http://10.0.0.5:38180/vududedovizadi/p/0123456789abcdef0123456789abcdef.png";
    const std::string title = "好久#墨笺#";
    const std::string t = "%E5%A5%BD%E4%B9%85%23%E5%A2%A8%E7%AC%BA%23";
    const std::string p = "http%3A%2F%2F10.0.0.5%3A38180%2Fvududedovizadi%2Fp%2F0123456789abcdef0123456789abcdef.png";
    const std::string u = "http%3A%2F%2Fime.vantor.cn%2Fquillnote%2F";
    const struct {
        const char* to;
        std::string address;
    } cases[] = {
        {"tsina", "https://service.weibo.com/share/share.php?url=" + u + "&title=" + t + "&pic=" + p},
        {"TSINA", "https://service.weibo.com/share/share.php?url=" + u + "&title=" + t + "&pic=" + p},
        {"qzone", "https://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?url=" + u + "&title=" + t + "&pics=" + p},
        {"douban", "https://www.douban.com/share/service?href=" + u + "&name=" + t + "&image=" + p},
        {"tqq", ""},
        {"renren", ""},
        {"weixin", ""},
        {"myspace", ""},
    };
    // The network code is matched without regard to case. Each live network has its own parameter
    // names for the page, the title and the picture, and codes for networks that are gone give an
    // empty address.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        EXPECT_EQ(SharePage::ForwardAddress(c.to, "http://ime.vantor.cn/quillnote/", pic, title), c.address);
    }
}

TEST(SharePage, ShowsThePictureAndSaysWhenANetworkIsGone)
{
    const std::string query = "/?click=1&to=tsina&url=http://ime.vantor.cn/quillnote/&pic=http://h:1/p.png&title=%E5%A5%BD";
    // The title arrives already percent-encoded in the query and must pass through unchanged.
    // Inside the HTML attribute, the & between parameters is written as &amp;, and the refresh
    // forwards after two seconds.
    std::string html = SharePage::Render(query);
    EXPECT_NE(html.find("<img id=\"letter\" src=\"http://h:1/p.png\""), std::string::npos);
    EXPECT_NE(html.find("http-equiv=\"refresh\" content=\"2;url=https://service.weibo.com/share/share.php?url="),
              std::string::npos);
    EXPECT_NE(html.find("&amp;title=%E5%A5%BD&amp;pic=http%3A%2F%2Fh%3A1%2Fp.png"), std::string::npos);

    // For a network that is gone there is no forward; the page keeps the picture and offers it as
    // a download link instead.
    html = SharePage::Render("/?click=1&to=tqq&pic=http://h:1/p.png");
    EXPECT_EQ(html.find("refresh"), std::string::npos);
    EXPECT_NE(html.find("腾讯微博已经停止服务"), std::string::npos);
    EXPECT_NE(html.find("id=\"download\" href=\"http://h:1/p.png\" download"), std::string::npos);

    // Nothing from the query reaches the page unescaped or as a non-web address.
    html = SharePage::Render("/?to=tsina&pic=javascript:alert(1)&title=%3Cscript%3E");
    EXPECT_EQ(html.find("javascript:"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("没有找到要分享的信笺"), std::string::npos);
    // Quote and angle brackets decoded from the picture address must be escaped in the download
    // link too.
    html = SharePage::Render("/?to=tqq&pic=http://h/%22%3E%3Cscript%3E");
    EXPECT_EQ(html.find("<script"), std::string::npos);
}

// ---- the service inside a running relay -----------------------------------------

class UploadServer : public ::testing::Test {
protected:
    // The rate burst is set to 1000 so that the many uploads in these tests are never throttled.
    // Port 0 lets the system pick a free port, which Port() then reports.
    void SetUp() override
    {
        RelayLog::SetQuiet(true);
        ASSERT_TRUE(dir_.isValid());
        store_ = dir_.filePath("pictures").toStdString();
        RelayServer::Options options;
        options.upload.storeFolder = store_;
        options.upload.rate.burst = 1000;
        server_ = std::make_unique<RelayServer>(options);
        std::string error;
        ASSERT_TRUE(server_->Start("127.0.0.1", 0, &error)) << error;
    }
    void TearDown() override
    {
        // Stops the relay before logging is turned back on, so messages from shutting down stay
        // quiet.
        server_.reset();
        RelayLog::SetQuiet(false);
    }

    // The answer's code and data.
    Json::Value Upload(const std::map<std::string, std::string>& fields, const char* fileName, const std::string& bytes,
                       int* status = nullptr)
    {
        // The optional status reports the HTTP code. The JSON body carries the service's own code,
        // msg and data, which the tests check apart from that status.
        const std::string answer = Exchange(server_->Port(), PostRequest(std::string(UploadService::kUploadPath),
                                                                         MultipartBody(fields, fileName, bytes)));
        if (status)
            *status = StatusOf(answer);
        Json::Value root;
        Json::Reader().parse(BodyOf(answer), root);
        return root;
    }
    Json::Value UploadPicture(const std::string& name, const std::string& bytes)
    {
        // The check code is derived from the file name by the same function the service uses, so
        // these uploads pass that check.
        return Upload({{"apid", "qnpict"}, {"checkcode", UploadService::CheckCode(name)}, {"type", "image"}},
                      name.c_str(), bytes);
    }
    std::string Get(const std::string& target)
    {
        return Exchange(server_->Port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Counts regular files directly in the store folder, which is how the tests see whether a
    // refused upload left anything behind.
    size_t Stored() const
    {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(store_))
            n += entry.is_regular_file() ? 1 : 0;
        return n;
    }

    QTemporaryDir dir_;
    std::string store_;
    std::unique_ptr<RelayServer> server_;
};

TEST_F(UploadServer, StoresAPictureAndGivesItBackByteForByte)
{
    const std::string png = test::PlainPng(560, 732);
    const Json::Value answer = UploadPicture("20261212204312123.png", png);
    ASSERT_EQ(answer["code"].asInt(), 0) << answer.toStyledString();
    const std::string url = answer["data"].asString();
    const std::string prefix = "http://127.0.0.1/vududedovizadi/p/";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const std::string name = url.substr(prefix.size());
    EXPECT_TRUE(PictureStore::IsWellFormedName(name)) << name;

    const std::string got = Get("/vududedovizadi/p/" + name);
    EXPECT_EQ(StatusOf(got), 200);
    EXPECT_NE(got.find("Content-Type: image/png\r\n"), std::string::npos);
    EXPECT_NE(got.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(got), png);
    // The file on disk lies directly in the store folder under that same name, with the uploaded
    // bytes unchanged.
    EXPECT_EQ(test::ReadBytes(store_ + "/" + name), png);
}

TEST_F(UploadServer, RefusesBadUploadsClearlyAndKeepsServing)
{
    const std::string png = test::PlainPng(40, 30);
    const std::string name = "20261212204312123.png";
    const std::map<std::string, std::string> good{
        {"apid", "qnpict"}, {"checkcode", UploadService::CheckCode(name)}, {"type", "image"}};
    const struct {
        const char* what;
        std::map<std::string, std::string> fields;
        const char* fileName;
        std::string bytes;
        int code;
    } cases[] = {
        {"wrong check code", {{"apid", "qnpict"}, {"checkcode", std::string(32, '0')}, {"type", "image"}}, name.c_str(), png, UploadService::kBadCheckCode},
        {"no check code", {{"apid", "qnpict"}, {"type", "image"}}, name.c_str(), png, UploadService::kBadForm},
        {"not a PNG", good, name.c_str(), "GIF89a, not a picture of ours at all........", UploadService::kNotPng},
        {"too many pixels", good, name.c_str(), test::PlainPng(4097, 8), UploadService::kTooLarge},
        {"no file", good, nullptr, "", UploadService::kBadForm},
        {"a path for a name", {{"apid", "qnpict"}, {"checkcode", UploadService::CheckCode("../../evil.png")}, {"type", "image"}}, "../../evil.png", png, UploadService::kBadForm},
        {"a folder for a name", {{"apid", "qnpict"}, {"checkcode", UploadService::CheckCode("a/b.png")}, {"type", "image"}}, "a/b.png", png, UploadService::kBadForm},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        const Json::Value answer = Upload(c.fields, c.fileName, c.bytes, &status);
        EXPECT_EQ(answer["code"].asInt(), c.code) << answer.toStyledString();
        EXPECT_FALSE(answer["msg"].asString().empty());
        EXPECT_GE(status, 400);
    }
    // No refused upload left a file, and the path-like name did not write outside the store.
    EXPECT_EQ(Stored(), 0u);
    EXPECT_FALSE(fs::exists(dir_.filePath("evil.png").toStdString()));
    // A good upload after all those refusals shows the relay is still working.
    EXPECT_EQ(UploadPicture(name, png)["code"].asInt(), 0) << "still serving";
    EXPECT_EQ(Stored(), 1u);
}

TEST_F(UploadServer, RefusesAHugeBodyBeforeReadingItAndForgetsABodyCutOff)
{
    namespace asio = boost::asio;
    // 50 MiB announced: the answer comes before a byte of the body was sent.
    const auto start = std::chrono::steady_clock::now();
    // Only headers are sent, announcing 50u << 20 = 52,428,800 bytes. The 413 must therefore come
    // from Content-Length alone, and the five-second bound shows the relay did not wait for a
    // body.
    const std::string huge = Exchange(server_->Port(),
        std::string("POST /vududedovizadi/api/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=")
            + test::kTestBoundary + "\r\nContent-Length: " + std::to_string(50u << 20) + "\r\n\r\n");
    EXPECT_EQ(StatusOf(huge), 413) << huge.substr(0, 80);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Half a body, then the connection goes.
    const std::string body = MultipartBody({{"apid", "qnpict"}, {"checkcode", UploadService::CheckCode("a.png")}, {"type", "image"}},
                                           "a.png", test::PlainPng(300, 300));
    const std::string request = PostRequest(std::string(UploadService::kUploadPath), body);
    {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({asio::ip::make_address("127.0.0.1"), server_->Port()});
        asio::write(socket, asio::buffer(request.substr(0, request.size() / 2)));
    }
    EXPECT_EQ(UploadPicture("b.png", test::PlainPng(20, 20))["code"].asInt(), 0) << "others are served meanwhile";
    // Only b.png is stored; the cut-off upload left nothing.
    EXPECT_EQ(Stored(), 1u);
}

TEST_F(UploadServer, ServesNoListingAndNoPathOutsideTheStore)
{
    // A file is planted in the temporary folder, the parent of the store, so that any escape from
    // the store would show "secret" in an answer.
    test::WriteBytes(dir_.filePath("secret.png").toStdString(), "secret");
    // These are the store root (no listing), a raw and an encoded parent step, a well-formed name
    // that was never stored, and the API folder.
    for (const char* target : {"/vududedovizadi/p/", "/vududedovizadi/p/../secret.png", "/vududedovizadi/p/..%2Fsecret.png",
                               "/vududedovizadi/p/0123456789abcdef0123456789abcdef.png", "/vududedovizadi/api/"}) {
        SCOPED_TRACE(target);
        const std::string answer = Get(target);
        EXPECT_EQ(StatusOf(answer), 404);
        EXPECT_EQ(answer.find("secret"), std::string::npos);
    }
    const std::string page = Get("/?click=1&to=tqq&pic=http://127.0.0.1/x.png");
    EXPECT_EQ(StatusOf(page), 200);
    // The share page is served with a Content-Security-Policy that blocks every resource type by
    // default.
    EXPECT_NE(page.find("Content-Security-Policy: default-src 'none'"), std::string::npos);
    // The upload address answers a GET with 405 rather than 404.
    EXPECT_EQ(StatusOf(Get("/vududedovizadi/api/upload")), 405);
}

// 127.0.0.2 plays nginx in front of the relay; 127.0.0.1 is a client that
// writes the header itself.
TEST(UploadServerRate, RefusesAClientPastItsBurstCountingForwardedClientsOnlyForATrustedProxy)
{
    RelayLog::SetQuiet(true);
    QTemporaryDir dir;
    RelayServer::Options options;
    options.upload.storeFolder = dir.filePath("p").toStdString();
    // Two uploads at once per client, and no token comes back during this test.
    options.upload.rate = {2, 1, 100};
    // X-Forwarded-For is believed only on connections from this address.
    options.trustedProxies = {"127.0.0.2"};
    RelayServer server(options);
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const std::string body = MultipartBody({{"apid", "qnpict"}, {"checkcode", UploadService::CheckCode("a.png")}, {"type", "image"}},
                                           "a.png", test::PlainPng(10, 10));
    const struct {
        const char* from;
        const char* forwardedFor;
        int status;
    } steps[] = {
        {"127.0.0.2", "203.0.113.1", 200},
        {"127.0.0.2", "203.0.113.1", 200},
        {"127.0.0.2", "203.0.113.1", 429},
        {"127.0.0.2", "198.51.100.1, 203.0.113.1", 429},  // what the client wrote itself does not help
        {"127.0.0.2", "203.0.113.2", 200},                // another client behind the same proxy
        {"127.0.0.2", "203.0.113.2", 200},
        {"127.0.0.2", "203.0.113.2", 429},
        // An untrusted peer's header is ignored: every upload counts against the peer.
        {"127.0.0.1", "203.0.113.3", 200},
        {"127.0.0.1", "203.0.113.4", 200},
        {"127.0.0.1", "203.0.113.5", 429},
        {"127.0.0.1", "", 429},
    };
    for (const auto& step : steps) {
        // An empty forwardedFor sends no header line at all.
        const std::string headers = *step.forwardedFor ? std::string("X-Forwarded-For: ") + step.forwardedFor + "\r\n" : "";
        // step.from is passed to Exchange, so the relay sees the connection as coming from that
        // loopback address.
        EXPECT_EQ(StatusOf(Exchange(server.Port(), PostRequest(std::string(UploadService::kUploadPath), body, "127.0.0.1", headers),
                                    step.from)),
                  step.status)
            << step.from << " \"" << step.forwardedFor << "\"";
    }
    RelayLog::SetQuiet(false);
}

} // namespace
} // namespace qn::relay
