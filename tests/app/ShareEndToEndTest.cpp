// Sharing with the built program on the test's X display (Xvfb + openbox):
// the share icon's menu, 新浪微博 through the in-process upload service to the
// browser (a recorder stands in for xdg-open), the share page in headless
// Chromium, and 发送到手机 to the WeChat dialog, whose code is read back from a
// screenshot with zbarimg. Screenshots stay in <build>/screens for people to look at.
#include "share/ShareTargets.h"
#include "support/HttpExchange.h"
#include "support/RunTool.h"
#include "support/WaitUntil.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace qn {
namespace {

using test::WaitUntil;
using namespace std::chrono_literals;

QString Tool(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(test::RunTool(program, args)).trimmed();
}

class ShareEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (./dev test provides one)";
        for (const char* tool : {"zbarimg", "xdotool", "import", "node"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"data", "config", "run", "cache", "bin"})
            QDir(dir_.path()).mkpath(sub);
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The browser: a recorder of the addresses it is asked to open.
        const QString recorder = dir_.filePath("bin/xdg-open");
        QFile script(recorder);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir_.filePath("opened.txt") + "'\n").toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.insert("XDG_CACHE_HOME", dir_.filePath("cache"));
        env_.insert("PATH", dir_.filePath("bin") + ":" + env_.value("PATH"));
        env_.insert("BROWSER", recorder);
        env_.insert("ASAN_OPTIONS", "detect_leaks=0");
        env_.remove("QT_QPA_PLATFORM");
        env_.remove("http_proxy");
        env_.remove("HTTP_PROXY");
        screens_ = qEnvironmentVariable("QN_BINARY_DIR", ".") + "/screens";
        QDir().mkpath(screens_);
        binary_ = qEnvironmentVariable("QN_BINARY_DIR") + "/app/Quillnote";
        ASSERT_TRUE(QFile::exists(binary_)) << binary_.toStdString();
    }
    void TearDown() override
    {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
    }

    QStringList Windows()
    {
        return Tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(app_.processId())})
            .split('\n', Qt::SkipEmptyParts);
    }
    QSize SizeOf(const QString& wid)
    {
        QSize size;
        for (const QString& line : Tool("xdotool", {"getwindowgeometry", "--shell", wid}).split('\n')) {
            if (line.startsWith("WIDTH="))
                size.setWidth(line.mid(6).toInt());
            if (line.startsWith("HEIGHT="))
                size.setHeight(line.mid(7).toInt());
        }
        return size;
    }
    QString WindowOfSize(QSize size)
    {
        for (const QString& wid : Windows())
            if (SizeOf(wid) == size)
                return wid;
        return {};
    }
    void MoveTo(int x, int y) { Tool("xdotool", {"mousemove", "--window", main_, QString::number(x), QString::number(y)}); }
    void ClickAt(int x, int y) { Tool("xdotool", {"mousemove", "--window", main_, QString::number(x), QString::number(y), "click", "1"}); }
    QString Screenshot(const QString& name, const QString& window = "root")
    {
        const QString path = screens_ + "/" + name;
        Tool("import", {"-window", window, path});
        return path;
    }
    // What the main window shows around a point of it.
    QImage AreaAround(int x, int y, int radius)
    {
        return QImage(Screenshot("probe.png", main_)).copy(x - radius, y - radius, 2 * radius, 2 * radius);
    }
    QStringList Opened()
    {
        QFile f(dir_.filePath("opened.txt"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Over the preview (the tools appear), then over the share icon (the menu opens).
    QString OpenMenu()
    {
        QString menu;
        for (int attempt = 0; attempt < 3 && menu.isEmpty(); ++attempt) {
            // Over the preview, until its tools show where the share icon is
            // (the place as it looks before the pointer ever came over the preview).
            if (iconHidden_.isNull())
                iconHidden_ = AreaAround(kIconX, kIconY, 10);
            MoveTo(150, 200);
            MoveTo(152, 210);
            WaitUntil([&] { return AreaAround(kIconX, kIconY, 10) != iconHidden_; }, 5s);
            MoveTo(kIconX, kIconY);
            MoveTo(kIconX + 1, kIconY);
            WaitUntil([&] { return !(menu = WindowOfSize(QSize(kMenuWidth, kMenuHeight))).isEmpty() || !(menu = MenuAnySize()).isEmpty(); }, 5s);
        }
        return menu;
    }
    QString MenuAnySize()
    {
        for (const QString& wid : Windows()) {
            const QSize s = SizeOf(wid);
            if (s.height() == kMenuHeight && s.width() < 200)
                return wid;
        }
        return {};
    }
    // The bytes behind an address of the in-process service (loopback stands for its LAN address).
    std::string Fetch(const std::string& url)
    {
        const size_t hostStart = 7;
        const size_t pathStart = url.find('/', hostStart);
        const std::string host = url.substr(hostStart, pathStart - hostStart);
        const int port = std::stoi(host.substr(host.rfind(':') + 1));
        return test::BodyOf(test::Exchange(static_cast<std::uint16_t>(port),
                                           "GET " + url.substr(pathStart) + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n"));
    }

    // Main window coordinates: preview at (34, 51), its share icon at (89, 324) in it, 52 x 24.
    static constexpr int kIconX = 34 + 89 + 26;
    static constexpr int kIconY = 51 + 324 + 12;
    static constexpr int kMenuHeight = 76;
    static constexpr int kMenuWidth = 97;
    static constexpr int kFirstRowY = 51 + 324 - kMenuHeight + 1 + 12;

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QString binary_;
    QString screens_;
    QProcess app_;
    QString main_;
    QImage iconHidden_;
};

TEST_F(ShareEndToEnd, SharesToWeiboThroughTheBrowserAndSendsToThePhoneByQrCode)
{
    app_.setProcessEnvironment(env_);
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.start(binary_, {});
    ASSERT_TRUE(app_.waitForStarted(10000));
    ASSERT_TRUE(WaitUntil([&] { return !(main_ = WindowOfSize(QSize(671, 479))).isEmpty(); }, 30s));
    // The first start's help layer: "got it", a blue button, until it is gone.
    const auto helpShown = [&] {
        const QColor c = AreaAround(503, 223, 2).pixelColor(2, 2);
        return c.blue() > c.red() + 60;
    };
    ASSERT_TRUE(WaitUntil(helpShown, 30s)) << "no help layer at the first start";
    ClickAt(503, 223);
    ASSERT_TRUE(WaitUntil([&] { return !helpShown(); }, 30s)) << "the help layer stayed";

    // 新浪微博: upload, then the share page address for the browser.
    ASSERT_FALSE(OpenMenu().isEmpty()) << "the share menu did not open";
    Screenshot("share-menu.png");
    MoveTo(kIconX, kFirstRowY);
    ClickAt(kIconX, kFirstRowY);
    ASSERT_TRUE(WaitUntil([&] { return !Opened().isEmpty(); }, 30s)) << "the browser was not asked to open the share page";
    const std::string address = Opened().first().toStdString();
    const std::string head = "/?click=1&to=tsina&type=text&searchPic=1&key=3851406927&sign=on&url=http://ime.vantor.cn/quillnote/&pic=http://";
    ASSERT_NE(address.find(head), std::string::npos) << address;
    const std::string tail = std::string("&title=") + ShareTargets::kTitle;
    ASSERT_GT(address.size(), tail.size());
    EXPECT_EQ(address.substr(address.size() - tail.size()), tail) << "the title went out as stored";
    const size_t picFrom = address.find("&pic=") + 5;
    const std::string picture = address.substr(picFrom, address.find("&title=") - picFrom);
    const QImage letter = QImage::fromData(QByteArray::fromStdString(Fetch(picture)), "PNG");
    EXPECT_EQ(letter.size(), QSize(560, 732));
    EXPECT_TRUE(QDir(dir_.filePath("data")).entryList({"*.png"}, QDir::Files).isEmpty());

    // The share page in a real browser shows the letter and forwards to Weibo's share address.
    QProcess node;
    QProcessEnvironment nodeEnv = QProcessEnvironment::systemEnvironment();
    nodeEnv.insert("QN_BINARY_DIR", qEnvironmentVariable("QN_BINARY_DIR"));
    node.setProcessEnvironment(nodeEnv);
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start("node", {qEnvironmentVariable("QN_SOURCE_DIR") + "/tests/app/open_share_page.mjs", QString::fromStdString(address)});
    ASSERT_TRUE(node.waitForFinished(60000));
    const QString seen = QString::fromUtf8(node.readAllStandardOutput());
    EXPECT_TRUE(seen.contains("PICTURE 560x732")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("FORWARD https://service.weibo.com/share/share.php?url=http%3A%2F%2Fime.vantor.cn%2Fquillnote%2F&title="))
        << seen.toStdString();

    // 发送到手机: the WeChat dialog's code leads to the uploaded letter.
    ASSERT_FALSE(OpenMenu().isEmpty()) << "the share menu did not open again";
    MoveTo(kIconX, kFirstRowY + 48);
    ClickAt(kIconX, kFirstRowY + 48);
    QString weixin;
    ASSERT_TRUE(WaitUntil([&] { return !(weixin = WindowOfSize(QSize(249, 297))).isEmpty(); }, 30s)) << "no WeChat dialog";
    // Read back as soon as the dialog has painted its code.
    std::string code;
    WaitUntil([&] {
        const QString shot = Screenshot("share-weixin.png", weixin);
        code = QString::fromUtf8(test::RunTool("zbarimg", {"--nodbus", "--quiet", "--raw", shot})).trimmed().toStdString();
        return !code.empty();
    }, 30s);
    const std::string mark = "#88198-bgjock-4-9606-b4d07e91c3a25f68e0d7a1439c6b2e05";
    ASSERT_GT(code.size(), mark.size()) << code;
    EXPECT_EQ(code.substr(code.size() - mark.size()), mark);
    const std::string phoneUrl = code.substr(0, code.size() - mark.size());
    EXPECT_EQ(phoneUrl.find("/vududedovizadi/p/"), phoneUrl.find('/', 7));
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(Fetch(phoneUrl)), "PNG").size(), QSize(560, 732));

    Tool("xdotool", {"mousemove", "--window", weixin, "231", "17", "click", "1"});   // its close button
    ASSERT_TRUE(WaitUntil([&] { return WindowOfSize(QSize(249, 297)).isEmpty(); }, 30s));
    QProcess quit;
    quit.setProcessEnvironment(env_);
    quit.start(binary_, {"--quit"});
    EXPECT_TRUE(quit.waitForFinished(15000));
    EXPECT_TRUE(app_.waitForFinished(15000));
}

} // namespace
} // namespace qn
