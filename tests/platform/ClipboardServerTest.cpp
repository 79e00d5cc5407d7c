// The X11 clipboard server of the clipboard keeper, against real X clients on
// $DISPLAY: xclip reading TARGETS and the picture (also in INCR chunks), another
// client taking the clipboard, and a small clipboard manager of our own (a real
// one is not installed here) that saves, refuses or never answers SAVE_TARGETS.
#include "platform/ClipboardServer.h"
#include "support/RunTool.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <thread>

namespace qn {
namespace {

using namespace std::chrono_literals;

// Gives a picture of exactly size bytes: the 8-byte PNG signature followed by a fixed pattern. For
// size 20000 that is 8 header bytes and 19992 pattern bytes, so a served copy can be compared byte
// for byte.
std::string SamplePicture(std::size_t size)
{
    std::string data("\x89PNG\r\n\x1a\n", 8);
    for (std::size_t i = data.size(); i < size; ++i)
        data.push_back(static_cast<char>((i * 131) ^ (i >> 7)));
    return data;
}

QByteArray Xclip(const QStringList& args, const QByteArray& input = {})
{
    return test::RunTool(QStringLiteral("xclip"), args, input);
}

class ClipboardServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips rather than fails on machines with no X server.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server in $DISPLAY";
    }
    void TearDown() override
    {
        // Leaves xclip owning a known text, so the next test starts from the same state whatever
        // this one did.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            TakeClipboard("end of test");
    }

public:
    // xclip takes the clipboard from a forked child after the command returns:
    // wait until it really owns it, so it cannot take it from the next test.
    static bool TakeClipboard(const QByteArray& text)
    {
        Xclip({"-selection", "clipboard"}, text);
        // Polls every 20 ms for up to 10 seconds until reading the clipboard back returns this
        // text, and gives false if that never happens.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (Xclip({"-selection", "clipboard", "-o"}) == text)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
};

TEST_F(ClipboardServerTest, ServesThePictureInChunksUntilAnotherClientTakesTheClipboard)
{
    const std::string picture = SamplePicture(20000);
    std::promise<void> owning;
    // The server runs on its own thread because ServeUntilLost blocks. The promise holds back the
    // xclip queries until ownership has been tried.
    auto lost = std::async(std::launch::async, [&] {
        ClipboardServer server(picture);
        server.SetChunkSize(1000);   // 20 INCR chunks
        const bool owns = server.Open() && server.TakeOwnership();
        // This is set even when Open or TakeOwnership fail, so the main thread never waits
        // forever; the failure then shows through lost.get().
        owning.set_value();
        return owns && server.ServeUntilLost(30s, 2s);
    });
    owning.get_future().wait();

    const QByteArray targets = Xclip({"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains("image/png")) << targets.constData();
    EXPECT_TRUE(targets.contains("TARGETS"));
    const QByteArray served = Xclip({"-selection", "clipboard", "-t", "image/png", "-o"});
    EXPECT_EQ(served.size(), qsizetype(picture.size()));
    EXPECT_TRUE(served.toStdString() == picture);
    // A target the server does not offer must come back empty.
    EXPECT_TRUE(Xclip({"-selection", "clipboard", "-t", "text/plain", "-o"}).isEmpty());

    // Another client taking CLIPBOARD must end ServeUntilLost. The 10 s wait bounds how long the
    // test hangs if it does not.
    ASSERT_TRUE(TakeClipboard("someone else"));
    ASSERT_EQ(lost.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(lost.get());
}

// Owns CLIPBOARD_MANAGER and answers SAVE_TARGETS as told; a saving manager
// first fetches image/png from the clipboard owner, as a real one does.
class FakeManager {
public:
    // Save fetches the picture and acknowledges, Refuse answers with no property, and Silent never
    // answers.
    enum class Mode { Save, Refuse, Silent };

    explicit FakeManager(Mode mode) : mode_(mode)
    {
        display_ = XOpenDisplay(nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        manager_ = XInternAtom(display_, "CLIPBOARD_MANAGER", False);
        // Owning the CLIPBOARD_MANAGER selection is what lets the server under test find a
        // manager.
        XSetSelectionOwner(display_, manager_, window_, CurrentTime);
        XSync(display_, False);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeManager()
    {
        // Wait checks stop_ at least every 50 ms, so join returns soon after.
        stop_ = true;
        thread_.join();
        XCloseDisplay(display_);
    }
    std::string Saved() const { return saved_; }

private:
    // Gives true with the first event of the wanted type and drops any other events read on the
    // way. Gives false after 10 s, or once stop_ is set.
    bool Wait(XEvent& event, int type)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!stop_ && std::chrono::steady_clock::now() < deadline) {
            // XPending comes first because Xlib may already hold queued events that a poll on the
            // socket would not report.
            if (XPending(display_)) {
                XNextEvent(display_, &event);
                if (event.type == type)
                    return true;
                continue;
            }
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
        return false;
    }

    void Run()
    {
        XEvent event;
        while (Wait(event, SelectionRequest)) {
            const XSelectionRequestEvent request = event.xselectionrequest;
            // Only SAVE_TARGETS is answered. In Silent mode the requester gets nothing and must
            // run into its own timeout.
            if (request.target != XInternAtom(display_, "SAVE_TARGETS", False) || mode_ == Mode::Silent)
                continue;
            XSelectionEvent reply{};
            reply.type = SelectionNotify;
            reply.requestor = request.requestor;
            reply.selection = request.selection;
            reply.target = request.target;
            reply.time = request.time;
            // A reply whose property is None means a refusal; only Save mode replaces it with the
            // request's property.
            reply.property = None;
            if (mode_ == Mode::Save) {
                const Atom property = XInternAtom(display_, "FAKE_MANAGER", False);
                // Before it answers, a saving manager asks the CLIPBOARD owner (the server under
                // test) for image/png. So the server must serve this request while it is still
                // waiting for the SAVE_TARGETS reply.
                XConvertSelection(display_, XInternAtom(display_, "CLIPBOARD", False),
                                  XInternAtom(display_, "image/png", False), property, window_, CurrentTime);
                XEvent notify;
                if (Wait(notify, SelectionNotify) && notify.xselection.property != None) {
                    Atom type;
                    int format;
                    unsigned long count, after;
                    unsigned char* data = nullptr;
                    // The length is given in 4-byte units, so 1 << 20 covers the 5000-byte picture
                    // in one read. Passing True deletes the property after reading. With format 8,
                    // count is the number of bytes.
                    XGetWindowProperty(display_, window_, property, 0, 1 << 20, True, AnyPropertyType, &type,
                                       &format, &count, &after, &data);
                    if (data) {
                        saved_.assign(reinterpret_cast<char*>(data), count);
                        XFree(data);
                    }
                }
                reply.property = request.property;
            }
            XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
            XFlush(display_);
        }
    }

    Mode mode_;
    Display* display_;
    Window window_;
    Atom manager_;
    std::atomic<bool> stop_{false};
    std::string saved_;
    std::thread thread_;
};

TEST_F(ClipboardServerTest, HandsThePictureToAClipboardManager)
{
    using Handover = ClipboardServer::Handover;
    // Each case pairs a manager behaviour with the Handover result HandToManager must report.
    const struct {
        const char* name;
        std::optional<FakeManager::Mode> manager;
        Handover expected;
    } cases[] = {
        {"no manager", std::nullopt, Handover::NoManager},
        {"saving manager", FakeManager::Mode::Save, Handover::Saved},
        {"refusing manager", FakeManager::Mode::Refuse, Handover::Refused},
        {"silent manager", FakeManager::Mode::Silent, Handover::TimedOut},
    };
    const std::string picture = SamplePicture(5000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is destroyed at the end of each pass, and closing its display gives up
        // CLIPBOARD_MANAGER. So in the next case the selection is owned only by that case's own
        // manager, or by nobody.
        std::unique_ptr<FakeManager> manager;
        if (c.manager)
            manager = std::make_unique<FakeManager>(*c.manager);
        ClipboardServer server(picture);
        ASSERT_TRUE(server.Open());
        ASSERT_TRUE(server.TakeOwnership());
        const auto start = std::chrono::steady_clock::now();
        // The Silent case must run into this 1500 ms limit and report TimedOut.
        EXPECT_EQ(server.HandToManager(1500ms), c.expected);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);   // bounded, whatever the manager does
        // Only a saving manager holds a copy, and it must match the picture in both size and
        // bytes.
        if (c.manager == FakeManager::Mode::Save) {
            EXPECT_EQ(manager->Saved().size(), picture.size());
            EXPECT_TRUE(manager->Saved() == picture);
        }
    }
}

} // namespace
} // namespace qn
