// Uploads for real: against our upload service in a relay on loopback, through
// a real tinyproxy (with and without BasicAuth), and against a stand-in that
// answers slowly, for the cancel rules. The UI side is recorded: messages to
// the main window's port, message boxes and the addresses handed to the browser.
#include "host/CConfigure.h"
#include "host/CConfigureInst.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"
#include "share/PictureUploader.h"
#include "share/ProxyPassword.h"
#include "platform/MessageRegistry.h"
#include "share/ShareTargets.h"
#include "share/UploadJob.h"
#include "support/ExifJpeg.h"
#include "support/FileBytes.h"
#include "support/HttpExchange.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <arpa/inet.h>
#include <atomic>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace qn {
namespace {

// Runs the picture uploader end to end against a relay upload service on loopback, against
// SlowService, which holds each connection before answering, and through tinyproxy started as a
// child process. The Uploads fixture builds a PictureUploader whose hosts, message box and URL
// opener are replaced by lambdas, so every outcome lands in vectors the tests inspect: posted
// message ids, WeChat texts, box texts and opened addresses. Each test writes a picture, starts a
// share and waits until no job runs. It then checks what was reported and that the picture file is
// gone.
int FreePort()
{
    // Binding to port 0 lets the kernel choose a loopback port, and getsockname reads it back; the
    // socket is closed before returning, so the port is free but not held.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A service that takes the whole request and answers only after `delay`
// (a good answer naming `picture`), one connection at a time.
class SlowService {
public:
    // Listens with a backlog of 4 on a kernel-chosen loopback port, and starts the serving thread
    // only after listen_ and port_ are set, since Run reads listen_.
    SlowService(std::chrono::milliseconds delay, std::string picture) : delay_(delay), picture_(std::move(picture))
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~SlowService()
    {
        // Set before join so Run, whose polls time out every 20 ms, sees it soon; the listening
        // socket is closed only after the thread has ended.
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    int Port() const { return port_; }
    int Accepted() const { return accepted_; }

private:
    void Run()
    {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // Polling with a 20 ms timeout instead of blocking in accept lets the loop keep
            // checking stop_.
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++accepted_;
            // The deadline is fixed at accept time; until then the request is read and discarded,
            // and a read of 0 or less means the client closed, e.g. after a cancel, so no answer
            // is written.
            const auto answerAt = std::chrono::steady_clock::now() + delay_;
            bool open = true;
            while (!stop_ && open && std::chrono::steady_clock::now() < answerAt) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 20) > 0) {
                    char buf[4096];
                    open = ::read(fd, buf, sizeof buf) > 0;
                }
            }
            // Only a connection still open at the deadline gets an answer: a 200 whose JSON data
            // field is the picture address, after which the socket is closed.
            if (open && !stop_) {
                const std::string body = "{\"code\":0,\"data\":\"" + picture_ + "\"}";
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                           + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                (void)!::write(fd, answer.data(), answer.size());
            }
            ::close(fd);
        }
    }

    std::chrono::milliseconds delay_;
    std::string picture_;
    int listen_ = -1;
    int port_ = 0;
    // Set by the destructor and read on the serving thread; accepted_ is counted on that thread
    // and read by tests, hence both are atomic.
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// tinyproxy in the foreground on a free loopback port; its log is its stderr.
class Tinyproxy {
public:
    // started_ becomes true only if the process starts within 5 seconds and a TCP connect to its
    // port succeeds within 10.
    Tinyproxy(const QString& folder, const char* user, const char* password)
    {
        port_ = FreePort();
        std::string conf = "Port " + std::to_string(port_) + "\nListen 127.0.0.1\nTimeout 30\nLogLevel Connect\nMaxClients 10\n"
                           "Allow 127.0.0.1\n";
        if (user)
            conf += std::string("BasicAuth ") + user + " " + password + "\n";
        const std::string path = (folder + "/tinyproxy.conf").toStdString();
        test::WriteBytes(path, conf);
        // Merges stderr, where the foreground proxy logs, into the stream that Log reads.
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start("tinyproxy", {"-d", "-c", QString::fromStdString(path)});
        started_ = process_.waitForStarted(5000) && QTest::qWaitFor([this] { return Accepts(); }, 10000);
    }
    ~Tinyproxy()
    {
        // Killed outright and waited on, so the port and the child do not outlive the case.
        process_.kill();
        process_.waitForFinished(5000);
    }
    bool Started() const { return started_; }
    int Port() const { return port_; }
    std::string Log()
    {
        // readAll returns only what arrived since the last read, so each call appends to log_ and
        // returns everything seen so far.
        log_ += process_.readAll().toStdString();
        return log_;
    }

private:
    bool Accepts() const
    {
        // Each probe uses a new socket; a successful connect means the proxy is listening.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    QProcess process_;
    int port_ = 0;
    bool started_ = false;
    std::string log_;
};

class Uploads : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::RelayLog::SetQuiet(true);
        ASSERT_TRUE(dir_.isValid());
        relay::RelayServer::Options options;
        options.upload.storeFolder = dir_.filePath("service").toStdString();
        // The burst is raised to 1000 so the many uploads in one run are not held back by the rate
        // setting.
        options.upload.rate.burst = 1000;
        service_ = std::make_unique<relay::RelayServer>(options);
        ASSERT_TRUE(service_->Start("127.0.0.1", 0));
        host_ = "127.0.0.1:" + std::to_string(service_->Port());
        // Starts with no configuration store; the proxy test builds a new uploader around one.
        MakeUploader(nullptr);
    }
    void TearDown() override
    {
        uploader_.reset();
        relay::RelayLog::SetQuiet(false);
    }

    void MakeUploader(IConfigureInst* store)
    {
        uploader_ = std::make_unique<PictureUploader>(store);
        // The lambda reads host_ whenever the uploader asks, so a test can change host_ before a
        // Start to send that upload elsewhere.
        uploader_->SetHosts([this] { return PictureUploader::Hosts{host_, host_}; });
        uploader_->SetMessageBox([this](QWidget* owner, const QString& text) {
            // Every message box must name window_ as its owner.
            EXPECT_EQ(owner, &window_);
            boxes_.push_back(text);
        });
        uploader_->SetUrlOpener([this](const std::string& url) { urls_.push_back(url); });
    }

    // A letter picture in the test's share folder.
    std::string Picture(const std::string& name)
    {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        // A 560x732 plain PNG written into the test directory.
        test::WriteBytes(path, test::PlainPng(560, 732));
        return path;
    }
    int Start(const std::string& path, const char* target = "tsina")
    {
        // Every share uses the same key, page address and title; window_ owns any message box, and
        // port_ receives the posted messages.
        return uploader_->Start(path, target, "3851406927", ShareTargets::kPageUrl, ShareTargets::kTitle, &window_, &port_);
    }
    bool Idle(int ms = 20000)
    {
        // Waits up to ms for no running jobs, the point at which reports and file removal can be
        // checked.
        return QTest::qWaitFor([this] { return uploader_->RunningJobs() == 0; }, ms);
    }
    // The picture address inside the share page address handed to the browser.
    static std::string PictureOf(const std::string& shareAddress)
    {
        // Takes the text between &pic= and &title=; 5 skips the length of &pic=.
        const size_t from = shareAddress.find("&pic=") + 5;
        return shareAddress.substr(from, shareAddress.find("&title=") - from);
    }
    std::string Fetch(const std::string& url)
    {
        const std::string path = url.substr(url.find('/', 7));
        return test::BodyOf(test::Exchange(service_->Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // The IME configuration with the proxy keys of the common layer.
    std::unique_ptr<CConfigureInst> Store(const std::string& commonKeys)
    {
        // Writes the keys under [Common] in common.ini in a folder of its own, passes that folder
        // to CConfigure as both paths, and initialises the store before any uploader reads it.
        const std::string user = dir_.filePath("ime").toStdString();
        QDir().mkpath(QString::fromStdString(user));
        test::WriteBytes(user + "/common.ini", "[Common]\n" + commonKeys);
        auto store = std::make_unique<CConfigureInst>(std::make_unique<CConfigure>(user, user));
        store->Init(1);
        return store;
    }

    QTemporaryDir dir_;
    std::unique_ptr<relay::RelayServer> service_;
    std::string host_;
    QWidget window_;
    std::vector<std::uint32_t> messages_;
    std::vector<std::string> weixin_;
    std::vector<QString> boxes_;
    std::vector<std::string> urls_;
    // Records each message posted to the window's port; for UM_SHOW_WEIXIN it also keeps the text
    // that WParamOf gives for the WPARAM.
    MessagePort port_{[this](std::uint32_t m, WPARAM w, LPARAM) {
        messages_.push_back(m);
        if (m == UM_SHOW_WEIXIN)
            weixin_.push_back(WParamOf(UM_SHOW_WEIXIN, w));
        return LRESULT(0);
    }};
    // Declared last, so it is destroyed before port_ and window_; TearDown resets it even earlier,
    // before the log is made loud again.
    std::unique_ptr<PictureUploader> uploader_;
};

TEST_F(Uploads, ShareOpensTheSharePageWithThePicturesAddress)
{
    const std::string path = Picture("20261212204312123.png");
    const std::string bytes = test::ReadBytes(path);
    ASSERT_EQ(Start(path), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !urls_.empty(); }, 20000));
    ASSERT_TRUE(Idle());
    // Success posts only the finish message and opens a single address: the share page built
    // around the stored picture's address.
    EXPECT_EQ(messages_, std::vector<std::uint32_t>{UM_UPLOAD_FINISHED});
    EXPECT_TRUE(boxes_.empty());
    const std::string picture = PictureOf(urls_[0]);
    EXPECT_EQ(urls_[0], ShareTargets::ShareAddress(host_, "tsina", "3851406927", ShareTargets::kPageUrl, picture,
                                                   ShareTargets::kTitle));
    // Fetching that address from the service must return the very bytes that were written.
    EXPECT_EQ(Fetch(picture), bytes) << "the service holds the letter as written";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path))) << "the picture file is removed";
}

TEST_F(Uploads, WeixinInCapitalsShowsTheWeChatDialogText)
{
    const std::string path = Picture("20261212204312124.png");
    // The target given in capitals still takes the WeChat path: the finish message is followed by
    // UM_SHOW_WEIXIN, and no address is opened.
    ASSERT_EQ(Start(path, "WEIXIN"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !weixin_.empty(); }, 20000));
    ASSERT_TRUE(Idle());
    EXPECT_EQ(messages_, (std::vector<std::uint32_t>{UM_UPLOAD_FINISHED, UM_SHOW_WEIXIN}));
    EXPECT_TRUE(urls_.empty());
    const std::string mark = "#88198-bgjock-4-9606-b4d07e91c3a25f68e0d7a1439c6b2e05";
    ASSERT_GT(weixin_[0].size(), mark.size());
    // The text must start with the picture address on this host and end with this fixed mark.
    EXPECT_EQ(weixin_[0].substr(weixin_[0].size() - mark.size()), mark);
    EXPECT_EQ(weixin_[0].rfind("http://" + host_ + "/vududedovizadi/p/", 0), 0u) << weixin_[0];
}

TEST_F(Uploads, FailuresTellTheUserAndStillRemoveThePicture)
{
    struct Case {
        const char* what;
        std::string host;
        std::string bytes;
        const char16_t* message;
    };
    // In one case the real service is sent bytes that are not a picture; in the other, host_
    // points at a port with no listener. Each must show only its own message, still post the
    // finish and remove the file.
    const Case cases[] = {
        {"service refuses the file", host_, "not a picture", UploadJob::kServerError},
        {"nobody listens", "127.0.0.1:" + std::to_string(FreePort()), "x", UploadJob::kNetworkError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.clear();
        messages_.clear();
        // host_ is changed before Start; both cases reuse one file name, since the file is removed
        // each time.
        host_ = c.host;
        const std::string path = dir_.filePath("20261212204312125.png").toStdString();
        test::WriteBytes(path, c.bytes);
        ASSERT_EQ(Start(path), 1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, 20000));
        ASSERT_TRUE(Idle());
        EXPECT_EQ(boxes_, std::vector<QString>{QString::fromUtf16(c.message)});
        EXPECT_EQ(messages_, std::vector<std::uint32_t>{UM_UPLOAD_FINISHED});
        EXPECT_TRUE(urls_.empty());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    }
}

TEST_F(Uploads, CancelEndsTheTransferWithinASecondAndANewShareStillReports)
{
    // The answer is held for 3 seconds, so the job is still transferring when it is cancelled.
    SlowService slow(std::chrono::seconds(3), "http://slow/p.png");
    host_ = "127.0.0.1:" + std::to_string(slow.Port());
    const std::string first = Picture("20261212204312126.png");
    ASSERT_EQ(Start(first), 1);
    // Waiting for the accept makes sure the cancel lands in the middle of the transfer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.Accepted() == 1; }, 10000));
    QElapsedTimer clock;
    clock.start();
    uploader_->SetCancel(1);   // the upload dialog ended with 2
    ASSERT_TRUE(Idle(5000));
    // Going idle within 1500 ms shows the cancel cut the transfer short instead of waiting out the
    // 3 seconds.
    EXPECT_LT(clock.elapsed(), 1500) << "the transfer outlived the cancel";
    // A short wait lets any late post arrive before the lists are checked: a cancelled job posts
    // nothing and shows nothing, yet removes its picture.
    QTest::qWait(50);
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(first)));

    // Cancelled, then a new share at once: the old transfer finishes (the slow
    // answer is good) but only the new share reports.
    SlowService slower(std::chrono::milliseconds(1500), "http://slow/p.png");
    host_ = "127.0.0.1:" + std::to_string(slower.Port());
    const std::string old = Picture("20261212204312127.png");
    ASSERT_EQ(Start(old), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slower.Accepted() == 1; }, 10000));
    // Cancelled while the old job still waits on the 1.5-second answer; host_ then points back to
    // the real service, so only the fresh share goes there.
    uploader_->SetCancel(1);
    host_ = "127.0.0.1:" + std::to_string(service_->Port());
    const std::string fresh = Picture("20261212204312128.png");
    ASSERT_EQ(Start(fresh), 1);
    ASSERT_TRUE(Idle());
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_EQ(urls_[0].find("http://slow/"), std::string::npos) << "the old job reported";
    EXPECT_EQ(messages_, std::vector<std::uint32_t>{UM_UPLOAD_FINISHED});
    EXPECT_FALSE(QFile::exists(QString::fromStdString(old)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(fresh)));
}

TEST_F(Uploads, ThroughTinyproxyAsConfiguredAndFromTheEnvironment)
{
    if (QStandardPaths::findExecutable("tinyproxy").isEmpty())
        GTEST_SKIP() << "tinyproxy is not installed (deps/apt.txt installs it)";
    // The password is stored encrypted; the wrong-password case encrypts another word while the
    // proxy expects s3cret.
    const std::wstring secret = ProxyPassword::Encrypt(u"s3cret");
    const std::string request = "POST http://" + host_ + "/vududedovizadi/api/upload";
    struct Case {
        const char* what;
        const char* proxyUser;     // BasicAuth of the proxy; nullptr: none
        std::string keys;          // the configuration store's common layer, %P the proxy's port
        bool viaEnvironment;
        bool succeeds;
    };
    // The cases labelled manual use type 3 with server and port; the system setting case uses type
    // 0 with both cleared and gets the proxy from http_proxy.
    const std::string manual = "/Common/ProxyType=@3\n/Common/ProxyServer=@127.0.0.1\n/Common/ProxyPort=@%P\n";
    const Case cases[] = {
        {"manual, open proxy", nullptr, manual, false, true},
        {"manual, BasicAuth", "anna", manual + "/Common/ProxyUser=@anna\n/Common/ProxyPassword=@" + QString::fromStdWString(secret).toStdString() + "\n", false, true},
        {"manual, wrong password", "anna", manual + "/Common/ProxyUser=@anna\n/Common/ProxyPassword=@" + QString::fromStdWString(ProxyPassword::Encrypt(u"wrong")).toStdString() + "\n", false, false},
        {"system setting", nullptr, "/Common/ProxyType=@0\n/Common/ProxyServer=@\n/Common/ProxyPort=@\n", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        Tinyproxy proxy(folder.path(), c.proxyUser, "s3cret");
        ASSERT_TRUE(proxy.Started());
        std::string keys = c.keys;
        // %P is replaced by the proxy's actual port, known only once the proxy is running.
        const size_t at = keys.find("%P");
        if (at != std::string::npos)
            keys.replace(at, 2, std::to_string(proxy.Port()));
        auto store = Store(keys);
        // http_proxy is set only for the environment case, and no_proxy is emptied so that
        // loopback addresses are not exempted from the proxy.
        test::ScopedEnv env("http_proxy", c.viaEnvironment ? "http://127.0.0.1:" + std::to_string(proxy.Port()) + "/" : "");
        test::ScopedEnv noProxy("no_proxy", "");
        // A new uploader is made for each case so that it reads that case's store.
        MakeUploader(store.get());
        urls_.clear();
        boxes_.clear();
        const std::string path = Picture("20261212204312129.png");
        ASSERT_EQ(Start(path), 1);
        // Either outcome ends the wait, since the wrong-password case ends in a box and not an
        // address.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !urls_.empty() || !boxes_.empty(); }, 20000));
        ASSERT_TRUE(Idle());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        // Every case, the failing one included, must have sent the upload POST through the proxy
        // with the full address, as the proxy's log shows.
        EXPECT_NE(proxy.Log().find(request), std::string::npos) << proxy.Log();
        if (c.succeeds) {
            EXPECT_EQ(urls_.size(), 1u);
            EXPECT_TRUE(boxes_.empty());
        } else {
            EXPECT_TRUE(urls_.empty());
            EXPECT_EQ(boxes_, std::vector<QString>{QString::fromUtf16(UploadJob::kNetworkError)});
        }
    }
}

} // namespace
} // namespace qn
