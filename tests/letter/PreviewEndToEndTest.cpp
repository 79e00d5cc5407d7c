// Copy-and-send and the clipboard after exit, end to end on the X server of
// $DISPLAY, as separate processes: paste-target holds the keyboard focus and
// saves what it receives with Ctrl+V; preview-driver runs the letter preview in
// a window that never takes the focus; xclip and xdotool act as a person would.
#include "paper/CLetterConfig.h"
#include "paper/LoadPngResource.h"
#include "support/IsolatedHome.h"
#include "support/RunTool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <signal.h>

namespace qn {
namespace {

QString BinaryDir() { return qEnvironmentVariable("QN_BINARY_DIR"); }

// Reads lines of a child until one starts with `prefix`; returns it, or empty.
QString WaitForLine(QProcess& process, const QString& prefix, QStringList* seen = nullptr, int boundMs = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < boundMs) {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (seen)
                seen->append(line);
            if (line.startsWith(prefix))
                return line;
        }
        if (process.state() == QProcess::NotRunning && !process.canReadLine())
            return {};
        process.waitForReadyRead(100);
    }
    return {};
}

using test::RunTool;

QByteArray ClipboardBytes(const char* target)
{
    return RunTool(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", QString::fromLatin1(target), "-o"});
}

QImage ClipboardPicture()
{
    return QImage::fromData(ClipboardBytes("image/png"), "PNG");
}

bool ProcessGone(long pid)
{
    if (kill(static_cast<pid_t>(pid), 0) != 0)
        return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
}

class PreviewEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server in $DISPLAY";
        driverPath_ = BinaryDir() + "/tools/preview-driver/preview-driver";
        targetPath_ = BinaryDir() + "/tools/paste-target/paste-target";
        keeperPath_ = BinaryDir() + "/app/quillnote-clipkeeper";
        for (const QString& p : {driverPath_, targetPath_, keeperPath_})
            ASSERT_TRUE(QFile::exists(p)) << p.toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("XDG_DATA_HOME", home_.FilePath("data"));
        env.insert("XDG_CONFIG_HOME", home_.FilePath("config"));
        env.insert("QN_CLIPKEEPER", keeperPath_);
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        for (QProcess* p : {&target_, &driver_})
            p->setProcessEnvironment(env);
        target_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        driver_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    void TearDown() override
    {
        for (QProcess* p : {&driver_, &target_}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
        // Whatever still serves the clipboard lets go when someone else takes it;
        // xclip takes it from a forked child, so wait until it owns it.
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            RunTool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "end of test");
            if (!QTest::qWaitFor([] { return RunTool("xclip", {"-selection", "clipboard", "-o"}) == "end of test"; }, 10000))
                ADD_FAILURE() << "xclip did not take the clipboard";
        }
    }

    void Send(const char* command) { driver_.write(QByteArray(command) + '\n'); }

    // What the letter's lower left corner must show: the paper with the logo.
    QImage ExpectedLogoCorner()
    {
        CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
        where.executablePath = home_.FilePath("bin/Quillnote").toStdString();
        CLetterConfig config(where);
        QImage corner(173, 26, QImage::Format_ARGB32_Premultiplied);
        corner.fill(Qt::black);
        QImage logo;
        LoadPngResource(logo, 159);
        QPainter painter(&corner);
        painter.drawImage(0, 0, config.CurrentPaper()->Horizontal().copy(33, 680, 173, 26));
        painter.drawImage(0, 0, logo);
        painter.end();
        return corner.convertToFormat(QImage::Format_RGB32);
    }

    test::IsolatedHome home_;
    QString driverPath_, targetPath_, keeperPath_;
    QProcess target_, driver_;
};

int MaxChannelDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

TEST_F(PreviewEndToEnd, CopyAndSendPastesIntoTheFocusedClientAndTheLetterOutlivesTheProgram)
{
    const QString pasted = home_.FilePath("pasted.png");
    QStringList targetLines;
    target_.start(targetPath_, {pasted});
    ASSERT_FALSE(WaitForLine(target_, "focus-in", &targetLines).isEmpty()) << "the paste target never got the focus";

    driver_.start(driverPath_, {});
    ASSERT_FALSE(WaitForLine(driver_, "ready").isEmpty());
    Send("where");
    const QStringList at = WaitForLine(driver_, "at ").split(' ');
    ASSERT_EQ(at.size(), 3);
    const int left = at[1].toInt(), top = at[2].toInt();

    // A person hovers the preview and clicks its copy tool: the focus stays put.
    const QString x = QString::number(left + 140), y = QString::number(top + 100);
    RunTool("xdotool", {"mousemove", x, y});
    RunTool("xdotool", {"mousemove", QString::number(left + 148 + 26), QString::number(top + 324 + 12)});
    QImage copied;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        RunTool("xdotool", {"click", "1"});
        copied = ClipboardPicture();
        return !copied.isNull();
    }, 10000)) << "the copy tool put nothing on the clipboard";
    EXPECT_EQ(copied.size(), QSize(560, 732));

    Send("send");
    EXPECT_EQ(WaitForLine(driver_, "sent"), QStringLiteral("sent sent"));
    EXPECT_EQ(WaitForLine(target_, "pasted", &targetLines), QStringLiteral("pasted 560x732"));
    EXPECT_FALSE(targetLines.contains("focus-out")) << targetLines.join(" | ").toStdString();
    EXPECT_TRUE(targetLines.contains("key Ctrl+V")) << targetLines.join(" | ").toStdString();

    const QImage received = QImage(pasted).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(received.size(), QSize(560, 732));
    EXPECT_LE(MaxChannelDifference(received.copy(33, 680, 173, 26), ExpectedLogoCorner()), 2);
    const QImage served = ClipboardPicture().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(served, received);

    // The clipboard offers PNG and a bitmap; its PNG is the one Save writes, byte for byte.
    const QStringList targets = QString::fromLatin1(ClipboardBytes("TARGETS")).split('\n');
    EXPECT_TRUE(targets.contains("image/png") && targets.contains("image/bmp")) << targets.join(' ').toStdString();
    EXPECT_EQ(QImage::fromData(ClipboardBytes("image/bmp"), "BMP").convertToFormat(QImage::Format_RGB32), received);
    const QByteArray servedPng = ClipboardBytes("image/png");
    const QString saved = home_.FilePath("saved.png");
    driver_.write("save " + saved.toUtf8() + '\n');
    EXPECT_EQ(WaitForLine(driver_, "saved"), QStringLiteral("saved 1"));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(savedFile.readAll() == servedPng);

    // The program ends; its letter stays on the clipboard, served by the keeper.
    Send("quit");
    const QString kept = WaitForLine(driver_, "kept ");
    ASSERT_TRUE(driver_.waitForFinished(15000));
    const long keeper = kept.section(' ', 1, 1).toLong();
    ASSERT_GT(keeper, 0) << kept.toStdString();
    EXPECT_TRUE(ClipboardBytes("image/png") == servedPng) << "the keeper serves other bytes than the program";
    EXPECT_FALSE(ProcessGone(keeper));

    // Another application takes the clipboard: the keeper ends.
    RunTool(QStringLiteral("xclip"), {"-selection", "clipboard"}, "someone else");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ProcessGone(keeper); }, 10000));
    EXPECT_EQ(RunTool("xclip", {"-selection", "clipboard", "-o"}), QByteArray("someone else"));
}

} // namespace
} // namespace qn
