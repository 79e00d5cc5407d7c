// The built program as separate processes on the test's X display: the focus
// stays with the application in front, one instance per user, --quit, and what
// the program leaves behind (statistics, settings).
#include "host/ImeFolders.h"
#include "paper/CLetterConfig.h"
#include "platform/Utf16.h"
#include "support/RunTool.h"
#include "support/ScopedEnv.h"
#include "FocusedClient.h"
#include "StatFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace qn {
namespace {

using test::StatText;

// Polls `condition` until it holds or `ms` pass.
bool WaitUntil(const std::function<bool()>& condition, int ms = 15000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (condition())
            return true;
        QThread::msleep(25);
    }
    return condition();
}

// What xdotool printed, as trimmed text.
QString RunTool(const QString& program, const QStringList& args)
{
    return QString::fromUtf8(test::RunTool(program, args)).trimmed();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (./dev test provides one)";
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"data", "config", "run"})
            QDir(dir_.path()).mkpath(sub);
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        env_.insert("ASAN_OPTIONS", "detect_leaks=0");
        env_.remove("QT_QPA_PLATFORM");
        // This process reads the program's files from the same folders.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            ownEnv_.emplace_back(name, env_.value(name).toStdString());
        binary_ = qEnvironmentVariable("QN_BINARY_DIR") + "/app/Quillnote";
        ASSERT_TRUE(QFile::exists(binary_)) << binary_.toStdString();
    }
    void TearDown() override
    {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QProcess* Start(const QStringList& args = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(binary_, args);
        p->waitForStarted(10000);
        processes_.push_back(std::move(p));
        return processes_.back().get();
    }

    // The visible main window of a process, or empty.
    QString WindowOf(QProcess* p)
    {
        const QStringList ids =
            RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p->processId()), "--name", "墨笺"})
                .split('\n', Qt::SkipEmptyParts);
        return ids.isEmpty() ? QString() : ids.first();
    }

    QPoint WindowPos(const QString& wid)
    {
        const QString out = RunTool("xdotool", {"getwindowgeometry", "--shell", wid});
        QPoint pt;
        for (const QString& line : out.split('\n')) {
            if (line.startsWith("X="))
                pt.setX(line.mid(2).toInt());
            if (line.startsWith("Y="))
                pt.setY(line.mid(2).toInt());
        }
        return pt;
    }

    void Click(const QString& wid, int x, int y)
    {
        RunTool("xdotool", {"mousemove", "--window", wid, QString::number(x), QString::number(y), "click", "1"});
    }

    bool Exited(QProcess* p, int ms = 15000)
    {
        return p->waitForFinished(ms) && p->exitStatus() == QProcess::NormalExit;
    }

    QTemporaryDir dir_;
    QProcessEnvironment env_;
    QString binary_;
    std::vector<std::unique_ptr<QProcess>> processes_;
    std::deque<test::ScopedEnv> ownEnv_;
};

TEST_F(EndToEnd, ClicksOnTheMainWindowLeaveTheFocusWithTheApplicationInFront)
{
    FocusedClient client;
    ASSERT_TRUE(client.Ok());
    ASSERT_TRUE(client.TakeFocus());

    QProcess* app = Start();
    QString wid;
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }));
    EXPECT_TRUE(client.HasFocus()) << "showing the window took the focus";

    // Help layer's "got it", the title area, the Space key, a stroke on the canvas.
    const QList<QPoint> clicks{{503, 223}, {200, 15}, {420, 375}, {480, 200}};
    for (const QPoint& at : clicks) {
        Click(wid, at.x(), at.y());
        QThread::msleep(150); // let a focus change, if any, arrive before asking
        EXPECT_TRUE(client.HasFocus()) << "click at " << at.x() << "," << at.y();
    }
    Start({"--quit"});
    EXPECT_TRUE(Exited(app));
}

TEST_F(EndToEnd, SecondStartBringsTheFirstForwardAndQuitEndsIt)
{
    QProcess* first = Start();
    QString wid;
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(first)).isEmpty(); }));

    // Minimised, a second start restores it and leaves at once.
    RunTool("xdotool", {"windowminimize", wid});
    ASSERT_TRUE(WaitUntil([&] { return WindowOf(first).isEmpty(); }));
    QProcess* second = Start();
    ASSERT_TRUE(Exited(second));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !WindowOf(first).isEmpty(); })) << "not restored";
    EXPECT_EQ(first->state(), QProcess::Running);

    // Drag by the title area: the position is saved when the window closes.
    const QPoint before = WindowPos(wid);
    RunTool("xdotool", {"mousemove", "--window", wid, "200", "15", "mousedown", "1"});
    RunTool("xdotool", {"mousemove_relative", "--", "-60", "40"});
    RunTool("xdotool", {"mousemove_relative", "--", "-40", "30", "mouseup", "1"});
    QPoint after;
    EXPECT_TRUE(WaitUntil([&] { return (after = WindowPos(wid)) == before + QPoint(-100, 70); }))
        << after.x() << "," << after.y();

    QProcess* quit = Start({"--quit"});
    ASSERT_TRUE(Exited(quit));
    EXPECT_EQ(quit->exitCode(), 0);
    ASSERT_TRUE(Exited(first));
    EXPECT_EQ(first->exitCode(), 0);

    const std::u16string stats = StatText();
    EXPECT_NE(stats.find(u"Status=Open"), std::u16string::npos);
    EXPECT_NE(stats.find(u"Status=TimeStat Elapse="), std::u16string::npos);

    // The settings file is named after the program binary.
    CLetterConfig config({ImeFolders::UserData(), binary_.toStdString()});
    EXPECT_EQ(QPoint(config.x, config.y), after);
    EXPECT_EQ(config.help, 1);
}

TEST_F(EndToEnd, QuitWithoutARunningInstanceDoesNothing)
{
    QProcess* quit = Start({"--quit", "--show"});
    ASSERT_TRUE(Exited(quit));
    EXPECT_EQ(quit->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath("run/VantorIme_Quillnote_Mutex")));
    EXPECT_TRUE(StatText().empty());
}

} // namespace
} // namespace qn
