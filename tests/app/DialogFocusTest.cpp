// The built program on the test's X display: after the ink-colour dialog and the
// preview's save dialog, which take the keyboard focus while they are open, the
// focus goes back to the application the user types in (else the next paste
// lands nowhere).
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

TEST(DialogFocus, DialogsGiveTheFocusBackToTheApplicationInFront)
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
    // The first-run help layer's "got it" first.
    Xdotool({"mousemove", "--window", main, "503", "223", "click", "1"});
    struct Row {
        const char* name;
        QList<QStringList> steps;  // window-relative pointer moves; the last one clicks
    };
    const Row rows[] = {
        {"ink colour", {{"135", "447"}}},
        {"preview save tool", {{"150", "200"}, {"160", "210"}, {"278", "384"}}},  // hover shows the tools
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(client.TakeFocus()) << r.name;
        const int before = visibleWindows().size();
        for (int i = 0; i < r.steps.size(); ++i) {
            QStringList args{"mousemove", "--window", main, r.steps[i][0], r.steps[i][1]};
            if (i + 1 == r.steps.size())
                args << "click" << "1";
            Xdotool(args);
        }
        ASSERT_TRUE(WaitUntil([&] { return visibleWindows().size() > before; })) << r.name << ": no dialog";
        EXPECT_TRUE(WaitUntil([&] { return !client.HasFocus(); }, 5000)) << r.name << ": the dialog took the focus";

        Xdotool({"key", "Escape"});  // to the dialog, which holds the focus
        ASSERT_TRUE(WaitUntil([&] { return visibleWindows().size() == before; })) << r.name << ": still open";
        EXPECT_TRUE(WaitUntil([&] { return client.HasFocus(); }, 5000)) << r.name << ": the focus did not come back";
        // And it stays there while the window manager settles.
        EXPECT_FALSE(WaitUntil([&] { return !client.HasFocus(); }, 500)) << r.name << ": the focus moved away again";
    }

    app.kill();
    app.waitForFinished(5000);
}

} // namespace
} // namespace qn
