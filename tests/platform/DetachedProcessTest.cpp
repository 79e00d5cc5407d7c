// A started tool runs in its folder, in a session of its own, and is not our
// child: nothing is left for us to reap.
#include "platform/DetachedProcess.h"
#include "support/FileBytes.h"
#include "support/WaitUntil.h"

#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(DetachedProcess, RunsInItsFolderInItsOwnSessionAndIsNotOurChild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Written to a second name and moved, so a reader never sees half a line.
    const std::string script =
        "set -- $(cut -d' ' -f6 /proc/$$/stat); echo \"$PPID $$ $1 $(pwd)\" > out.tmp && mv out.tmp out.txt";
    ASSERT_TRUE(qn::DetachedProcess::Start("/bin/sh", {"-c", script}, dir.path().toStdString()));

    const std::string out = dir.filePath("out.txt").toStdString();
    ASSERT_TRUE(qn::test::WaitUntil([&] { return !qn::test::ReadBytes(out).empty(); }, 20s));
    std::istringstream fields(qn::test::ReadBytes(out));
    long parent = 0, self = 0, session = 0;
    std::string folder;
    fields >> parent >> self >> session >> folder;
    EXPECT_NE(parent, long(::getpid())) << "adopted by init, not ours to reap";
    EXPECT_EQ(session, self) << "a session leader";
    EXPECT_EQ(folder, dir.path().toStdString());
    // The intermediate child is gone and reaped already.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(DetachedProcess, ReportsWhatCannotStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_FALSE(qn::DetachedProcess::Start(dir.filePath("missing").toStdString(), {}, dir.path().toStdString()));
    EXPECT_FALSE(qn::DetachedProcess::Start("/bin/true", {}, dir.filePath("no-such-folder").toStdString()));
    EXPECT_TRUE(qn::DetachedProcess::Start("/bin/true", {}, ""));
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

} // namespace
