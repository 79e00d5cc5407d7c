// The built program as separate processes on the test's X display: the focus
// stays with the application in front, one instance per user, --quit, and what
// the program leaves behind (statistics, settings).
#include "host/ImeFolders.h"
#include "paper/CLetterConfig.h"
#include "platform/Utf16.h"
#include "support/ExifJpeg.h"
#include "support/ChildRun.h"
#include "support/FileBytes.h"
#include "support/RunTool.h"
#include "support/ScopedEnv.h"
#include "support/WaitUntil.h"
#include "FocusedClient.h"
#include "StatFile.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

namespace qn {
namespace {

using test::ReadBytes;
using test::StatText;

using test::WaitUntil;

// What xdotool printed, as trimmed text.
QString RunTool(const QString& program, const QStringList& args)
{
    // Trimming removes the trailing newline, so a single id or window name compares equal to a
    // plain string.
    return QString::fromUtf8(test::RunTool(program, args)).trimmed();
}

// Each test runs the built program with its own temporary XDG folders. This process points the
// same variables at them, so helpers such as StatText and ImeFolders read the files the program
// writes.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp skips the test body as well.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (./dev test provides one)";
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"data", "config", "run"})
            QDir(dir_.path()).mkpath(sub);
        // Restricts the runtime folder to its owner, the mode the XDG base directory rules require
        // of a runtime directory.
        QFile::setPermissions(dir_.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("XDG_DATA_HOME", dir_.filePath("data"));
        env_.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env_.insert("XDG_RUNTIME_DIR", dir_.filePath("run"));
        // Leak detection is turned off so that sanitiser builds do not alter exit codes or add
        // reports when the program ends or is killed.
        env_.insert("ASAN_OPTIONS", "detect_leaks=0");
        // Without the variable, the program uses the X display named by DISPLAY rather than any
        // platform the test runner set for itself.
        env_.remove("QT_QPA_PLATFORM");
        // This process reads the program's files from the same folders.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
            ownEnv_.emplace_back(name, env_.value(name).toStdString());
        binary_ = qEnvironmentVariable("QN_BINARY_DIR") + "/app/Quillnote";
        ASSERT_TRUE(QFile::exists(binary_)) << binary_.toStdString();
    }
    // Kills any program still running, so that no process outlives the test and its temporary
    // folders.
    void TearDown() override
    {
        for (auto& p : processes_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // processes_ owns each process, so the returned pointer stays valid for the rest of the test.
    // The result of waitForStarted is not checked; a failed start shows up later as a missing
    // window.
    QProcess* Start(const QStringList& args = {})
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env_);
        // The program's standard error goes to the test's output, while its standard output is
        // kept in the process.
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

    // Reads the X= and Y= lines of xdotool's --shell output. If either line is missing, that
    // coordinate stays 0.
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

    // Seen the help already: the window opens without its overlay.
    void SeenHelp()
    {
        // The settings mark the help as seen and store a window position at INT_MAX, which lies on
        // no screen, so the window is placed as if no position had been stored.
        QDir(dir_.path()).mkpath("data/Vantor");
        test::WriteBytes(dir_.filePath("data/Vantor/VantorPinyinQuillnote.xml").toStdString(),
                         "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<config help=\"1\" color=\"0\" select=\"0\" "
                         "layout=\"horizontal\">\n    <window x=\"2147483647\" y=\"2147483647\" />\n</config>\n");
    }

    // A visible window of the process with exactly that title, or empty (xdotool's
    // --name does not match Chinese titles reliably).
    QString VisibleWindow(QProcess* p, const QString& title)
    {
        // Searches every visible window of the process and compares each window's name exactly,
        // instead of relying on --name.
        const QStringList ids = RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p->processId())})
                                    .split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids)
            if (RunTool("xdotool", {"getwindowname", id}) == title)
                return id;
        return {};
    }

    // Only a normal exit counts; a process that ended by a signal returns false.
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

// A client window holds the focus while the program starts and while its window receives four
// clicks. After each click, Settle waits for the program to answer, and the client must still hold
// the focus. A second process started with --quit then ends the first.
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
        // xdotool prints window ids in decimal, which is what toULong expects.
        ASSERT_TRUE(client.Settle(wid.toULong())) << "no answer after the click at " << at.x() << "," << at.y();
        EXPECT_TRUE(client.HasFocus()) << "click at " << at.x() << "," << at.y();
    }
    Start({"--quit"});
    EXPECT_TRUE(Exited(app));
}

// A second start restores the minimised first window and exits with code 0. A drag by the title
// area moves the window by the sum of the relative moves, (-60,40) + (-40,30) = (-100,70). --quit
// ends the first process. The statistics must then record its opening and running time, and the
// settings must hold the new position and the help flag.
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

// With no instance running, --quit exits with code 0, creates no mutex file in the runtime folder
// and writes no statistics.
TEST_F(EndToEnd, QuitWithoutARunningInstanceDoesNothing)
{
    QProcess* quit = Start({"--quit", "--show"});
    ASSERT_TRUE(Exited(quit));
    EXPECT_EQ(quit->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir_.filePath("run/VantorIme_Quillnote_Mutex")));
    EXPECT_TRUE(StatText().empty());
}

// A configuration file points the program folder at a temporary folder, and the script placed
// there appends its working folder and its arguments to a calls file. --install must run the
// script once and show no window; adding --show runs it again and also opens the window.
TEST_F(EndToEnd, InstallStartsTheConfigurationToolAndShowAlsoOpensTheWindow)
{
    // The IME's program folder with a stand-in configuration tool that writes down how it was started.
    const QString ime = dir_.filePath("ime");
    const QString calls = dir_.filePath("imeconfig-calls");
    QDir().mkpath(ime);
    QDir().mkpath(dir_.filePath("etc/Vantor"));
    std::ofstream(dir_.filePath("etc/Vantor/VantorPinyin.conf").toStdString()) << "exePath=" << ime.toStdString() << "\n";
    std::ofstream(QDir(ime).filePath("imeconfig").toStdString())
        << "#!/bin/sh\necho \"$(pwd) $*\" >> '" << calls.toStdString() << "'\n";
    chmod(QDir(ime).filePath("imeconfig").toLocal8Bit().constData(), 0755);
    env_.insert("XDG_CONFIG_DIRS", dir_.filePath("etc"));
    // One line per run: the working folder, then the arguments.
    const std::string expected = ime.toStdString() + " --plugin-reload=Quillnote --Hotkey=Q\n";

    QProcess* install = Start({"--install"});
    ASSERT_TRUE(Exited(install));
    EXPECT_EQ(install->exitCode(), 0);
    EXPECT_TRUE(WaitUntil([&] { return test::ReadBytes(calls.toStdString()) == expected; }))
        << test::ReadBytes(calls.toStdString());
    // The search has no pid filter, so no process at all may show a window with this title.
    EXPECT_TRUE(RunTool("xdotool", {"search", "--onlyvisible", "--name", "墨笺"}).isEmpty()) << "--install alone shows nothing";

    QProcess* shown = Start({"--install", "--show"});
    EXPECT_TRUE(WaitUntil([&] { return !WindowOf(shown).isEmpty(); })) << "--show opens the window";
    EXPECT_TRUE(WaitUntil([&] { return test::ReadBytes(calls.toStdString()) == expected + expected; }));
    EXPECT_EQ(shown->state(), QProcess::Running);
    Start({"--quit"});
    EXPECT_TRUE(Exited(shown));
}

// A separate messaging tool sends a config change, a reload and a clock message; each must report
// one delivery and leave its line in the program's log. After --quit the same tool finds nobody to
// deliver to.
TEST_F(EndToEnd, ConfigurationMessagesFromAnotherProcessReachTheProgram)
{
    QProcess* app = Start();
    ASSERT_TRUE(WaitUntil([&] { return !WindowOf(app).isEmpty(); }));
    const QString tool = qEnvironmentVariable("QN_BINARY_DIR") + "/app/quillnote-msg";
    const auto send = [&](const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env_);
        p.start(tool, args);
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString log = dir_.filePath("run/vtxlog/Quillnote.log");
    // Searches the raw bytes of the log file for the given text.
    const auto logged = [&](const char* text) { return test::ReadBytes(log.toStdString()).find(text) != std::string::npos; };

    EXPECT_TRUE(send({"change", "/Common/ProxyType=3", "/Common/ProxyServer=127.0.0.1"}).contains("1 delivered"));
    EXPECT_TRUE(WaitUntil([&] { return logged("receive config change msg: /Common/ProxyType=3"); }))
        << test::ReadBytes(log.toStdString());
    EXPECT_TRUE(send({"reload"}).contains("1 delivered"));
    EXPECT_TRUE(WaitUntil([&] { return logged("receive config reload msg"); }));
    EXPECT_TRUE(send({"clock"}).contains("1 delivered"));
    EXPECT_TRUE(WaitUntil([&] { return logged("receive clock change msg"); }));

    Start({"--quit"});
    ASSERT_TRUE(Exited(app));
    // The program took its socket with it: nobody is left to send to.
    EXPECT_TRUE(send({"reload"}).contains("0 delivered, 0 timed out, 0 to processes gone"));
}

// One row per crash kind: the value of the test variable, the signal the child must die with, and
// a function name the report must contain.
struct CrashTestRow {
    const char* value;
    int signal;
    const char* function;
};

class CrashOnPurpose : public EndToEnd, public ::testing::WithParamInterface<CrashTestRow> {};

// Runs the binary as a plain child with the fixture's folders and the crash-test variable set. The
// sanitiser's own handlers for these signals are off so the signal reaches the program. The child
// must die by the expected signal and remove its shared-memory file. Exactly one report named
// after its pid must exist, containing the signal number in parentheses, the crashing function,
// ScheduleCrashTest, and the application's Run function below them.
TEST_P(CrashOnPurpose, TheProgramDiesWithTheSignalAndTheReporterKeepsAReport)
{
    const CrashTestRow row = GetParam();
    std::map<std::string, std::string> env;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"})
        env[name] = env_.value(name).toStdString();
    env["QUILLNOTE_CRASH_TEST"] = row.value;
    env["ASAN_OPTIONS"] = "detect_leaks=0:handle_segv=0:handle_sigfpe=0:handle_abort=0";
    const test::ChildResult child = test::RunChild({binary_.toStdString()}, env, 60000);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(child.signal, row.signal) << "exit code " << child.exitCode;
    // The shared-memory file named with the child's pid must be gone after the crash.
    EXPECT_FALSE(QFile::exists(QString("/dev/shm/vtbugreport_%1").arg(child.pid)));

    // The data folder is named after the program: ...VantorPinyinQuillnote/crashes.
    const QString folder = QString::fromStdString(ImeFolders::UserData()) + "Quillnote/crashes";
    // Report names end in the pid, so only this child's report matches.
    const QStringList reports = QDir(folder).entryList({QString("Quillnote-*-%1.txt").arg(child.pid)}, QDir::Files);
    ASSERT_EQ(reports.size(), 1) << folder.toStdString();
    const std::string report = test::ReadBytes(QDir(folder).filePath(reports.first()).toStdString());
    EXPECT_NE(report.find("(" + std::to_string(row.signal) + ")"), std::string::npos) << report;
    EXPECT_NE(report.find(row.function), std::string::npos) << report;
    EXPECT_NE(report.find("ScheduleCrashTest"), std::string::npos) << report;
    EXPECT_NE(report.find("qn::QuillnoteApp::Run"), std::string::npos) << "the main window runs below the crash";
}

INSTANTIATE_TEST_SUITE_P(Kinds, CrashOnPurpose,
                         ::testing::Values(CrashTestRow{"segv", SIGSEGV, "qn::CrashTest::WriteToBadAddress"},
                                           CrashTestRow{"abort", SIGABRT, "qn::CrashTest::CallAbort"},
                                           CrashTestRow{"fpe", SIGFPE, "qn::CrashTest::DivideByZero"}),
                         [](const ::testing::TestParamInfo<CrashTestRow>& row) { return std::string(row.param.value); });

// A click at the centre of the cloud input icon (339 + 75, 418 + 19) opens the scan dialog, which
// is then closed from outside with windowclose. The main window must afterwards still record a
// Space click in the statistics and open the scan dialog again on request.
TEST_F(EndToEnd, AScanDialogDestroyedFromOutsideEndsAndTheWindowGoesOn)
{
    SeenHelp();
    QProcess* app = Start();
    QString wid;
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }));
    const QPoint cloudInput(339 + 75, 418 + 19);
    Click(wid, cloudInput.x(), cloudInput.y());
    QString scan;
    ASSERT_TRUE(WaitUntil([&] { return !(scan = VisibleWindow(app, "云端输入")).isEmpty(); }));
    RunTool("xdotool", {"mousemove", "0", "0"});
    RunTool("xdotool", {"windowclose", scan});
    ASSERT_TRUE(WaitUntil([&] { return VisibleWindow(app, "云端输入").isEmpty(); }));

    // The main window answers clicks again, and the dialog can come back.
    Click(wid, 420, 375);  // Space
    EXPECT_TRUE(WaitUntil([&] { return StatText().find(u"Key=Space") != std::u16string::npos; }))
        << "the main window no longer answers";
    Click(wid, cloudInput.x(), cloudInput.y());
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindow(app, "云端输入").isEmpty(); })) << "no scan dialog again";
    RunTool("xdotool", {"mousemove", "0", "0"});

    Start({"--quit"});
    EXPECT_TRUE(Exited(app));
}

// A click on cloud input followed 0.2 s later by a click on mouse input, both in one xdotool call.
// Either the scan dialog never shows or it closes by itself within 8 s. Single clicks then open
// and close it again, and the statistics must never record a switch to cloud input.
TEST_F(EndToEnd, MouseInputChosenRightAfterCloudInputWins)
{
    SeenHelp();
    QProcess* app = Start();
    QString wid;
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }));
    const QString cloud[] = {"mousemove", "--window", wid, "414", "437", "click", "1"};
    const QString mouse[] = {"mousemove", "--window", wid, "565", "437", "click", "1"};
    // Both clicks at once, before the scan dialog is on the screen.
    RunTool("xdotool", QStringList(std::begin(cloud), std::end(cloud)) + QStringList{"sleep", "0.2"} +
                           QStringList(std::begin(mouse), std::end(mouse)));
    // Either the dialog never comes or it goes again by itself.
    bool seen = false;
    EXPECT_TRUE(WaitUntil([&] {
        seen = seen || !VisibleWindow(app, "云端输入").isEmpty();
        return seen && VisibleWindow(app, "云端输入").isEmpty();
    }, std::chrono::seconds(8)) || !seen) << "the scan dialog stays after mouse input was chosen";
    // Cloud input is still offered: a click shows the code again.
    RunTool("xdotool", QStringList(std::begin(cloud), std::end(cloud)));
    EXPECT_TRUE(WaitUntil([&] { return !VisibleWindow(app, "云端输入").isEmpty(); }));
    RunTool("xdotool", QStringList(std::begin(mouse), std::end(mouse)));
    EXPECT_TRUE(WaitUntil([&] { return VisibleWindow(app, "云端输入").isEmpty(); })) << "mouse input ends the start";
    EXPECT_EQ(StatText().find(u"Cloud=True"), std::u16string::npos) << "no switch to phone input";

    Start({"--quit"});
    EXPECT_TRUE(Exited(app));
}

// The screen, and a window area of it as seen there.
struct Shot {
    QImage screen;
    QPoint origin;  // the window's top-left corner on it
};
Shot TakeShot(const QPoint& origin)
{
    Shot shot{QImage(), origin};
    // Grabs the whole root window as a PNG through standard output. A failed grab leaves a null
    // image, which the callers handle.
    shot.screen.loadFromData(test::RunTool("import", {"-window", "root", "png:-"}), "PNG");
    return shot;
}

// Pixels of a window area that are clearly darker in `now` than in `before` (ink).
int Darkened(const Shot& before, const Shot& now, const QRect& area)
{
    // Points outside the screenshot count as 0, which is never darker than anything.
    auto sum = [](const Shot& s, int x, int y) {
        const QPoint at = s.origin + QPoint(x, y);
        if (!s.screen.rect().contains(at))
            return 0;
        const QRgb c = s.screen.pixel(at);
        return qRed(c) + qGreen(c) + qBlue(c);
    };
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += sum(before, x, y) - sum(now, x, y) > 150;
    return n;
}

// Draws three characters with mouse strokes on the canvas and waits until each is committed and
// the draft lists cell 2. A fourth character is drawn and must reach the draft as pending within 1
// s. The program is then killed. On restart the fourth character must reappear on the canvas, be
// committed into cell 3 after the usual pause, and leave more ink in the preview than the first
// three did.
TEST_F(EndToEnd, TheLetterInProgressSurvivesAKill)
{
    // The preview area (34,51,280,365) inset by 20 on each side gives 240 x 325; the canvas
    // (338,51,304,304) inset by 4 gives 296 x 296.
    const QRect preview(34 + 20, 51 + 20, 240, 325);  // inside the paper, clear of its frame
    const QRect canvas(338 + 4, 51 + 4, 296, 296);
    const std::string draft =
        CLetterConfig({ImeFolders::UserData(), binary_.toStdString()}).DataFolder() + "/letter.draft";
    auto commits = [] {
        const std::u16string stats = StatText();
        int n = 0;
        // Resumes the search one position past each match, so it counts every occurrence.
        for (size_t at = stats.find(u"Status=Commit"); at != std::u16string::npos; at = stats.find(u"Status=Commit", at + 1))
            ++n;
        return n;
    };
    auto draftHas = [&](const char* text) { return ReadBytes(draft).find(text) != std::string::npos; };

    SeenHelp();
    QProcess* app = Start();
    QString wid;
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }));
    const QPoint origin = WindowPos(wid);
    Shot blank;
    // Retakes the screenshot until the paper point (160,200) is on the screen and light, so the
    // blank reference really shows the window.
    ASSERT_TRUE(WaitUntil([&] {
        blank = TakeShot(origin);
        const QPoint paper = origin + QPoint(160, 200);
        return blank.screen.rect().contains(paper) && qGray(blank.screen.pixel(paper)) > 150;
    })) << "the window on the screen";

    // Three characters with the mouse, each committed after the pause.
    auto stroke = [&](int x, int y, int dx, int dy) {
        RunTool("xdotool", {"mousemove", "--window", wid, QString::number(338 + x), QString::number(51 + y), "mousedown", "1"});
        for (int i = 1; i <= 6; ++i)
            RunTool("xdotool", {"mousemove", "--window", wid, QString::number(338 + x + dx * i / 6),
                                QString::number(51 + y + dy * i / 6)});
        RunTool("xdotool", {"mouseup", "1"});
    };
    for (int c = 0; c < 3; ++c) {
        // Each character is a horizontal stroke, 40 pixels lower for each new character, followed
        // by one vertical stroke.
        stroke(60, 80 + 40 * c, 180, 20);
        stroke(150, 40, 0, 220);
        ASSERT_TRUE(WaitUntil([&] { return commits() == c + 1; })) << "character " << c;
    }
    ASSERT_TRUE(WaitUntil([&] { return draftHas("cell 2 ") && !draftHas("pending"); }));
    const int writtenInk = Darkened(blank, TakeShot(origin), preview);
    ASSERT_GT(writtenInk, 30) << "three characters in the preview";
    // A fourth, still on the canvas.
    stroke(40, 150, 220, 0);
    ASSERT_TRUE(WaitUntil([&] { return draftHas("pending "); }, std::chrono::seconds(1))) << "saved before the commit pause ends";

    // QProcess::kill sends SIGKILL on Unix, so the program gets no chance to save anything on
    // exit.
    app->kill();
    ASSERT_TRUE(app->waitForFinished(10000));

    app = Start();
    ASSERT_TRUE(WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }));
    const QPoint again = WindowPos(wid);
    // More than 100 darkened pixels inside the canvas means the pending character was redrawn
    // there.
    EXPECT_TRUE(WaitUntil([&] { return Darkened(blank, TakeShot(again), canvas) > 100; }, std::chrono::seconds(5)))
        << "the fourth on the canvas";
    // It is committed after the pause like any other, behind the three.
    EXPECT_TRUE(WaitUntil([&] { return draftHas("cell 3 ") && !draftHas("pending"); }));
    EXPECT_TRUE(WaitUntil([&] { return Darkened(blank, TakeShot(again), preview) > writtenInk; }, std::chrono::seconds(5)))
        << "the three characters and the fourth are back";

    Start({"--quit"});
    EXPECT_TRUE(Exited(app));
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// Adds helpers to find the paper panel and named dialogs, take screenshots of single windows, read
// the saved settings and list the imported paper files.
class PaperEndToEnd : public EndToEnd {
protected:
    // The panel: the program's visible window 166 pixels wide.
    QString PanelOf(QProcess* p)
    {
        const QStringList ids =
            RunTool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(p->processId())})
                .split('\n', Qt::SkipEmptyParts);
        for (const QString& id : ids) {
            // The panel is recognised by its width alone. The newline stops a wider window, such
            // as one 1660 pixels wide, from matching.
            if (RunTool("xdotool", {"getwindowgeometry", "--shell", id}).contains("WIDTH=166\n"))
                return id;
        }
        return {};
    }
    QString WindowNamed(QProcess* p, const QString& name)
    {
        // --all requires both the pid and the name to match instead of either.
        const QStringList ids = RunTool("xdotool", {"search", "--all", "--onlyvisible", "--pid",
                                                    QString::number(p->processId()), "--name", name})
                                    .split('\n', Qt::SkipEmptyParts);
        return ids.isEmpty() ? QString() : ids.first();
    }
    QImage Shot(const QString& wid, const QString& name)
    {
        const QString path = dir_.filePath(name);
        // The window's screenshot is written to a file in the temporary folder and loaded from
        // there.
        RunTool("import", {"-window", wid, path});
        return QImage(path);
    }
    CLetterConfig Settings() { return CLetterConfig({ImeFolders::UserData(), binary_.toStdString()}); }
    QStringList PaperFiles() { return QDir(papers_).entryList({"*.png"}, QDir::Files); }
    // Starts the program and hovers its choose-paper icon until the panel shows.
    bool StartWithPanel(QProcess*& app, QString& wid, QString& panel)
    {
        app = Start();
        if (!WaitUntil([&] { return !(wid = WindowOf(app)).isEmpty(); }))
            return false;
        // Moves the pointer away and back onto the choose-paper icon (212,448), so every try is a
        // fresh hover, until the panel shows.
        return WaitUntil([&] {
            RunTool("xdotool", {"mousemove", "--window", wid, "400", "300"});
            RunTool("xdotool", {"mousemove", "--window", wid, "212", "448"});
            return !(panel = PanelOf(app)).isEmpty();
        });
    }
    bool Quit(QProcess* app)
    {
        QProcess* quit = Start({"--quit"});
        // Succeeds only if both the --quit process and the program exit normally and the program's
        // exit code is 0.
        return Exited(quit) && Exited(app) && app->exitCode() == 0;
    }

    QString papers_;
};

// The choose-paper icon, the panel, an import through the real file and
// import dialogs and a delete, across three runs of the program.
TEST_F(PaperEndToEnd, PapersAreChosenImportedAndDeletedAndSurviveRestarts)
{
    // Trailing slashes are removed, so appending a suffix names a sibling folder for the papers
    // and a sibling settings file.
    QString ime = QString::fromStdString(ImeFolders::UserData());
    while (ime.endsWith('/'))
        ime.chop(1);
    papers_ = ime + "Quillnote";
    QDir().mkpath(QFileInfo(ime).path());
    {
        // Marks the help as seen and selects paper 0 before the first run.
        std::ofstream xml((ime + "Quillnote.xml").toStdString());
        xml << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<config help=\"1\" select=\"0\" />\n";
    }
    // A phone photo stored sideways (red left, blue right): orientation 6 stands it up, red on top.
    QImage stored(800, 400, QImage::Format_RGB32);
    stored.fill(QColor(0, 0, 255));
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            stored.setPixel(x, y, qRgb(255, 0, 0));
    const QString photo = dir_.filePath("photo.jpg");
    {
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::JpegWithOrientation(stored, 6));
    }

    // Run 1: hovering the icon shows the panel beside it; a click on paper 4 changes the preview.
    QProcess* app = nullptr;
    QString wid, panel;
    ASSERT_TRUE(StartWithPanel(app, wid, panel));
    const QPoint windowAt = WindowPos(wid);
    const QPoint panelAt = WindowPos(panel);
    // The panel is 166 wide and 165 high. It sits under the icon at window y 460 (436 + 24), or
    // ends at the icon's top at 436. Its centre, 83 pixels in, lines up with the icon's centre at
    // window x 212.
    EXPECT_TRUE(panelAt.y() == windowAt.y() + 460 || panelAt.y() + 165 == windowAt.y() + 436) << panelAt.y();
    EXPECT_EQ(panelAt.x() + 83, windowAt.x() + 212);
    const QRect previewArea(34, 51, 280, 365);
    const QImage before = Shot(wid, "before.png").copy(previewArea);
    // Clicking paper 4 must change the preview, and the choice is saved as select 4.
    Click(panel, 26, 64);   // cell 4
    EXPECT_TRUE(WaitUntil([&] { return Shot(wid, "after.png").copy(previewArea) != before; }))
        << "the preview still shows the old paper";
    ASSERT_TRUE(Quit(app));
    EXPECT_EQ(Settings().select, 4);

    // Run 2: the import button, the file dialog with a typed path, the import dialog's OK.
    ASSERT_TRUE(StartWithPanel(app, wid, panel));
    // The panel's import button opens the file dialog.
    Click(panel, 82, 141);
    QString fileDialog;
    ASSERT_TRUE(WaitUntil([&] { return !(fileDialog = WindowNamed(app, "打开")).isEmpty(); }));
    // Keys typed before the window manager has focused the new dialog are lost, so wait for
    // the focus and type the whole name again (over a selection) if the dialog stays.
    QString importDialog;
    // Up to three tries. The loop stops early once the file dialog has closed, because that means
    // the typed path was taken.
    for (int attempt = 0; attempt < 3 && importDialog.isEmpty(); ++attempt) {
        if (attempt > 0 && WindowNamed(app, "打开").isEmpty())
            break;   // the dialog took the name and is still opening the picture
        WaitUntil([&] { return RunTool("xdotool", {"getwindowfocus"}) == fileDialog; }, std::chrono::seconds(5));
        RunTool("xdotool", {"key", "ctrl+a"});
        RunTool("xdotool", {"type", "--delay", "5", photo});
        RunTool("xdotool", {"key", "Return"});
        WaitUntil([&] { return !(importDialog = WindowNamed(app, "导入信纸")).isEmpty(); });
    }
    if (importDialog.isEmpty())
        WaitUntil([&] { return !(importDialog = WindowNamed(app, "导入信纸")).isEmpty(); });
    ASSERT_FALSE(importDialog.isEmpty()) << "the import dialog did not open from the typed path";
    Shot(importDialog, "import-dialog.png");
    // A click on OK must write exactly one paper file of 560 x 732 pixels.
    Click(importDialog, 219, 486);   // OK
    ASSERT_TRUE(WaitUntil([&] { return PaperFiles().size() == 1; }));
    const QImage paper(papers_ + "/" + PaperFiles().first());
    ASSERT_EQ(paper.size(), QSize(560, 732));
    // Upright at zoom 100: 400 x 800 centred, so red above, blue below, white beside.
    EXPECT_GT(qRed(paper.pixel(280, 100)), 200);
    EXPECT_LT(qRed(paper.pixel(280, 600)), 60);
    EXPECT_GT(qBlue(paper.pixel(280, 600)), 200);
    EXPECT_EQ(paper.pixel(20, 300), qRgb(255, 255, 255));
    ASSERT_TRUE(Quit(app));
    {
        CLetterConfig settings = Settings();
        // The imported paper takes index 9, becomes the selection and is recorded with the path of
        // its file.
        EXPECT_EQ(settings.select, 9);
        ASSERT_EQ(settings.CustomPaperCount(), 1);
        EXPECT_EQ(QString::fromStdString(settings.Paper(9)->path), papers_ + "/" + PaperFiles().first());
    }

    // Run 3: the imported paper is still there; its corner deletes it and the choice falls back.
    ASSERT_TRUE(StartWithPanel(app, wid, panel));
    // Hovering the cell first makes its corner appear; the click on the corner then deletes the
    // file. The selection falls back to 8.
    RunTool("xdotool", {"mousemove", "--window", panel, "60", "100"});
    RunTool("xdotool", {"mousemove", "--window", panel, "72", "92", "click", "1"});
    EXPECT_TRUE(WaitUntil([&] { return PaperFiles().isEmpty(); }));
    ASSERT_TRUE(Quit(app));
    CLetterConfig settings = Settings();
    EXPECT_EQ(settings.CustomPaperCount(), 0);
    EXPECT_EQ(settings.select, 8);
}

} // namespace
} // namespace qn
