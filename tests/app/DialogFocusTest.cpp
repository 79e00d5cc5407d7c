// The built program on the test's X display: after the ink-colour dialog, which
// takes the keyboard focus while it is open, the focus goes back to the
// application the user types in (else the next paste lands nowhere).
#include "support/RunTool.h"
#include "FocusedClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

namespace qn {
namespace {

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

QStringList Xdotool(const QStringList& args)
{
    return QString::fromUtf8(test::RunTool("xdotool", args)).split('\n', Qt::SkipEmptyParts);
}

TEST(DialogFocus, ColourDialogGivesTheFocusBackToTheApplicationInFront)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (./dev test provides one)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* sub : {"data", "config", "run"})
        QDir(dir.path()).mkpath(sub);
    QFile::setPermissions(dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.remove("QT_QPA_PLATFORM");

    FocusedClient client;
    ASSERT_TRUE(client.Ok());
    ASSERT_TRUE(client.TakeFocus());

    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(qEnvironmentVariable("QN_BINARY_DIR") + "/app/Quillnote", {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const QString pid = QString::number(app.processId());
    auto visibleWindows = [&] { return Xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "."}); };
    QString main;
    ASSERT_TRUE(WaitUntil([&] {
        const QStringList ids = Xdotool({"search", "--onlyvisible", "--pid", pid, "--name", "墨笺"});
        return !ids.isEmpty() && !(main = ids.first()).isEmpty();
    }));
    // The first-run help layer's "got it", then the ink-colour button at the lower left.
    Xdotool({"mousemove", "--window", main, "503", "223", "click", "1"});
    const int before = visibleWindows().size();
    Xdotool({"mousemove", "--window", main, "135", "447", "click", "1"});
    ASSERT_TRUE(WaitUntil([&] { return visibleWindows().size() > before; })) << "the colour dialog did not open";
    EXPECT_TRUE(WaitUntil([&] { return !client.HasFocus(); }, 5000)) << "the dialog took the focus (the case to mend)";

    Xdotool({"key", "Escape"});  // to the dialog, which holds the focus
    ASSERT_TRUE(WaitUntil([&] { return visibleWindows().size() == before; })) << "the colour dialog did not close";
    EXPECT_TRUE(WaitUntil([&] { return client.HasFocus(); }, 5000)) << "the focus did not come back";
    // And it stays there while the window manager settles.
    EXPECT_FALSE(WaitUntil([&] { return !client.HasFocus(); }, 500)) << "the focus moved away again";

    app.kill();
    app.waitForFinished(5000);
}

} // namespace
} // namespace qn
