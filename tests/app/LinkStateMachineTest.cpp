// The link state machine of the main window, driven through the real session
// client against real relays: our in-process relay, and the real socket.io
// 0.9.19 server with a small room script (link_rooms.cjs). Phones are
// socket.io-client 0.9.16 connections run by the same script. Timers run at a
// shortened period where a test waits for them.
#include "app/CMainDialog.h"
#include "letter/CPreview.h"
#include "letter/CStage.h"
#include "ui/controls/CStateIcon.h"
#include "link/ILinkScanDialog.h"
#include "link/LinkController.h"
#include "link/LinkEndpoints.h"
#include "platform/MessageRegistry.h"
#include "paper/CLetterConfig.h"
#include "platform/FixedTimers.h"
#include "platform/Utf16.h"
#include "support/NodeScript.h"
#include "support/ScopedEnv.h"
#include "StatFile.h"
#include "UiDriver.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace qn {
namespace {

using namespace std::chrono_literals;
using test::StatText;
using test::UiDriver;

// tests/app/link_rooms.cjs as a child process. Used on the worker thread only.
class NodeRooms : public test::NodeScript {
public:
    NodeRooms() : NodeScript("tests/app/link_rooms.cjs") {}

    // A restart listens on the port of the run before.
    bool Start(const QStringList& extra = {}) { return NodeScript::Start(extra, Port()); }
    void Stop()
    {
        NodeScript::Stop();
        ForgetOutput();
    }
    void Command(const std::string& line)
    {
        NodeScript::Command(line);
        const std::string cmd = line.substr(0, line.find(' '));
        ForgetLines([&](const std::string& l) { return l == "DONE " + cmd; });
    }
    bool Saw(const std::string& line, std::chrono::milliseconds limit = 15s)
    {
        return WaitForLine([&](const std::string& l) { return l == line; }, limit);
    }
};

class LinkStateMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        for (const char* sub : {"data", "config", "ime", "bin"})
            QDir(dir_.path()).mkpath(sub);
        env_.emplace_back("XDG_DATA_HOME", dir_.filePath("data").toStdString());
        env_.emplace_back("XDG_CONFIG_HOME", dir_.filePath("config").toStdString());
        FixedTimers::SetPeriodScale(1.0);
    }

    void TearDown() override
    {
        window_.reset();
        config_.reset();
        FixedTimers::SetPeriodScale(1.0);
    }

    // The main window with the endpoints file as given (none: the in-process relay).
    void Open(const std::optional<std::string>& endpoints)
    {
        const std::string bin = dir_.filePath("bin/Quillnote").toStdString();
        if (endpoints)
            std::ofstream(bin + ".ini") << *endpoints;
        config_ = std::make_unique<CLetterConfig>(
            CLetterConfig::Locations{dir_.filePath("ime/Vantor/VantorPinyin").toStdString(), bin});
        window_ = std::make_unique<CMainDialog>(config_.get());
        window_->show();
    }

    LinkController& Link() { return *window_->Link(); }
    void Click(int id) { window_->Port().Post(UM_STATEICON_CLICK, id); }

    // Starts cloud input against `relay` and lets its phone 1 join once the
    // room exists (never before); the room, or "" when a step did not happen.
    std::string OpenAndPairPhone(NodeRooms& relay, UiDriver& ui)
    {
        if (!relay.Start())
            return {};
        ui.Call([&] { Open("[endpoints]\nsvrpoint=" + relay.Url() + "/\n"); });
        ui.Call([&] { Click(CMainDialog::kCloudInput); });
        if (!ui.WaitUntil([&] { return Link().State() == LinkWaitingForPhone; }))
            return {};
        const std::string room = ui.Call([&] { return Link().RoomId(); });
        if (!relay.Saw("EVENT create [\"" + room + "\",null]"))
            return {};
        relay.Command("phone 1 " + relay.Url() + " " + room);
        if (!ui.WaitUntil([&] { return Link().CloudMode(); }))
            return {};
        return room;
    }

    std::size_t StatCount(const std::u16string& what)
    {
        const std::u16string text = StatText();
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::u16string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Runs the test body; whatever it leaves open is closed on the UI thread.
    void Drive(const std::function<void(UiDriver&)>& body)
    {
        UiDriver::Run(body, [this] {
            if (window_) {
                Link().EndScanDialog();
                window_->Port().Send(UM_STATEICON_CLICK, CMainDialog::kMouseInput);
            }
        });
    }

    QTemporaryDir dir_;
    std::deque<test::ScopedEnv> env_;
    std::unique_ptr<CLetterConfig> config_;
    std::unique_ptr<CMainDialog> window_;
};

const std::u16string kCloudOn = u"Status=ModeStat Cloud=True";
const std::u16string kCloudOff = u"Status=ModeStat Cloud=False";
const std::u16string kException = u"Status=Exception";

std::string Args(const std::string& room) { return "[\"" + room + "\"]"; }

TEST_F(LinkStateMachine, RefusedHandshakeConnectsReconnectsAndFailsWithoutException)
{
    NodeRooms relay;
    Drive([&](UiDriver& ui) {
        ASSERT_TRUE(relay.Start({"--refuse"}));
        ui.Call([&] {
            Open("[endpoints]\nsvrpoint=" + relay.Url() + "/\n");
            FixedTimers::SetPeriodScale(0.1);  // the 30 s watchdog fires after 3 s
        });
        const auto start = std::chrono::steady_clock::now();
        ui.Call([&] { Click(CMainDialog::kCloudInput); });
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().ScanDialogOpen(); }));
        EXPECT_EQ(ui.Call([&] { return Link().State(); }), LinkConnecting);
        EXPECT_TRUE(ui.Call([&] { return Link().TimerActive(TIMER_CONNECT_WATCHDOG) && Link().TimerActive(TIMER_LINK_POLL); }));
        EXPECT_TRUE(ui.Call([&] { return window_->StateIcon(CMainDialog::kCloudInput)->Disabled(); }));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkReconnecting; }));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkFailed; }));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms) << "failed before the watchdog";
        EXPECT_TRUE(ui.Call([&] { return Link().ScanDialogOpen() && Link().HasClient() && !Link().CloudMode(); }));
        EXPECT_EQ(StatCount(kException), 0u) << "failures while connecting record no exception";

        // A click on the failed dialog retries on a new network thread.
        ui.Call([&] { window_->Port().Post(UM_LINK_RETRY); });
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkReconnecting; }));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkFailed; }));

        // Closing it cancels the start.
        ui.Call([&] { Link().EndScanDialog(); });
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().HasClient(); }));
        EXPECT_EQ(ui.Call([&] { return Link().State(); }), LinkIdle);
        EXPECT_FALSE(ui.Call([&] { return window_->StateIcon(CMainDialog::kCloudInput)->Disabled(); }));
        EXPECT_FALSE(ui.Call([&] { return Link().TimerActive(TIMER_LINK_POLL); }));
    });
    EXPECT_EQ(StatCount(kException), 0u);
    EXPECT_EQ(StatCount(u"Status=ModeStat"), 0u);
}

TEST_F(LinkStateMachine, ClosingTheDialogBeforeScanningDismissesTheRoom)
{
    NodeRooms relay;
    Drive([&](UiDriver& ui) {
        ASSERT_TRUE(relay.Start());
        ui.Call([&] { Open("[endpoints]\nsvrpoint=" + relay.Url() + "/\nwebpoint=http://phone.test/imetools/letter/index.html?g=\n"); });
        ui.Call([&] { Click(CMainDialog::kCloudInput); });
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkWaitingForPhone; }));
        const std::string room = ui.Call([&] { return Link().RoomId(); });
        EXPECT_EQ(ui.Call([&] { return Link().QrText(); }), "http://phone.test/imetools/letter/index.html?g=" + room);
        ASSERT_TRUE(relay.Saw("EVENT create [\"" + room + "\",null]"));
        EXPECT_TRUE(ui.Call([&] { return Link().TimerActive(TIMER_SESSION_EXPIRE); }));

        ui.Call([&] { Link().EndScanDialog(); });
        ASSERT_TRUE(relay.Saw("EVENT dismiss " + Args(room)));
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().HasClient() && Link().State() == LinkIdle; }));
        EXPECT_FALSE(ui.Call([&] { return Link().CloudMode() || window_->Stage()->LinkMode(); }));
        EXPECT_FALSE(ui.Call([&] { return window_->StateIcon(CMainDialog::kCloudInput)->Disabled(); }));
    });
    EXPECT_EQ(StatCount(u"Status=ModeStat"), 0u);
}

TEST_F(LinkStateMachine, PhoneJoinsRelayDiesNewRoomGuestIdleSessionExpires)
{
    NodeRooms relay;
    Drive([&](UiDriver& ui) {
        // The phone joins: the dialog ends with "joined", cloud input is on.
        const std::string room = OpenAndPairPhone(relay, ui);
        ASSERT_FALSE(room.empty()) << "the phone did not pair";
        EXPECT_EQ(ui.Call([&] { return Link().QrText(); }), std::string(CLetterConfig::kDefaultPhonePageUrl) + room)
            << "a configured relay without a page uses the default page";
        EXPECT_TRUE(ui.Call([&] {
            return !Link().ScanDialogOpen() && Link().GuestOnline() && window_->Stage()->LinkMode() &&
                   window_->StateIcon(CMainDialog::kCloudInput)->Disabled() &&
                   !window_->StateIcon(CMainDialog::kMouseInput)->Disabled() && !Link().TimerActive(TIMER_SESSION_EXPIRE);
        }));
        EXPECT_EQ(StatCount(kCloudOn), 1u);

        // Strokes and a commit reach the letter.
        relay.Command(R"(send 1 {"type":"penwork","width":304,"height":304,"strokes":[10,20,200,220,-1,0],"intervals":[0,5,0]})");
        relay.Command(R"(send 1 {"type":"select"})");
        ASSERT_TRUE(ui.WaitUntil([&] { return window_->Preview()->Cursor() == 1; }));

        // The relay dies: the dialog comes back reconnecting, an exception is recorded.
        const int port = relay.Port();
        relay.Stop();
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkReconnecting && Link().ScanDialogOpen(); }));
        EXPECT_TRUE(ui.Call([&] { return Link().TimerActive(TIMER_CONNECT_WATCHDOG) && Link().CloudMode(); }));
        EXPECT_EQ(StatCount(kException), 1u);

        // It comes back on the same port: a new room, a new code.
        ASSERT_TRUE(relay.Start());
        ASSERT_EQ(relay.Port(), port);
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkWaitingForPhone; }, 30s));
        const std::string second = ui.Call([&] { return Link().RoomId(); });
        EXPECT_NE(second, room);
        EXPECT_EQ(ui.Call([&] { return Link().QrText(); }), std::string(CLetterConfig::kDefaultPhonePageUrl) + second);
        EXPECT_TRUE(ui.Call([&] { return Link().ScanDialogOpen(); }));

        // A phone joins the new room: the re-shown dialog closes, still in cloud input.
        ASSERT_TRUE(relay.Saw("EVENT create [\"" + second + "\",null]")) << "the phone must not join before the room exists";
        relay.Command("phone 2 " + relay.Url() + " " + second);
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().ScanDialogOpen() && Link().GuestOnline(); }));
        EXPECT_TRUE(ui.Call([&] { return Link().CloudMode(); }));
        EXPECT_EQ(StatCount(kCloudOn), 1u) << "re-pairing is not a new mode change";

        // The phone goes idle: it is dismissed and the same code is offered again.
        ui.Call([] { FixedTimers::SetPeriodScale(0.001); });  // 15 min -> 0.9 s
        relay.Command(R"(send 2 {"type":"commit","value":"space"})");
        ASSERT_TRUE(relay.Saw("EVENT dismiss_guest " + Args(second)));
        ASSERT_TRUE(relay.Saw("PHONE 2 dismissed [\"guest\"]"));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().ScanDialogOpen() && !Link().GuestOnline(); }));
        EXPECT_EQ(ui.Call([&] { return Link().QrText(); }), std::string(CLetterConfig::kDefaultPhonePageUrl) + second);
        EXPECT_EQ(ui.Call([&] { return Link().State(); }), LinkWaitingForPhone);

        // No phone within 45 minutes (2.7 s here) of the drop: the session ends, the
        // dialog closes and cloud input is left.
        ASSERT_TRUE(relay.Saw("EVENT dismiss " + Args(second)));
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().CloudMode() && !Link().HasClient(); }));
        EXPECT_TRUE(ui.Call([&] {
            return !window_->Stage()->LinkMode() && !window_->StateIcon(CMainDialog::kCloudInput)->Disabled() &&
                   window_->StateIcon(CMainDialog::kMouseInput)->Disabled();
        }));
    });
    EXPECT_EQ(StatCount(kCloudOn), 1u);
    EXPECT_EQ(StatCount(kCloudOff), 1u);
}

TEST_F(LinkStateMachine, ClosingTheWindowInCloudInputDismissesWithoutStatistic)
{
    NodeRooms relay;
    Drive([&](UiDriver& ui) {
        const std::string room = OpenAndPairPhone(relay, ui);
        ASSERT_FALSE(room.empty()) << "the phone did not pair";

        // "Change device" in the pop-up: the phone is dismissed at once and the
        // same code waits for another phone.
        ui.Call([&] { window_->Port().Post(UM_LINK_CHANGE_DEVICE); });
        ASSERT_TRUE(relay.Saw("EVENT dismiss_guest " + Args(room)));
        ASSERT_TRUE(relay.Saw("PHONE 1 dismissed [\"guest\"]"));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().ScanDialogOpen() && !Link().GuestOnline(); }));
        relay.Command("phone 2 " + relay.Url() + " " + room);
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().ScanDialogOpen() && Link().GuestOnline(); }));

        ui.Call([&] { window_->done(1); });
        ASSERT_TRUE(relay.Saw("EVENT dismiss " + Args(room)));
        ASSERT_TRUE(relay.Saw("PHONE 2 dismissed [\"room\"]"));
        EXPECT_FALSE(ui.Call([&] { return Link().CloudMode() || Link().HasClient(); }));
    });
    EXPECT_EQ(StatCount(kCloudOn), 1u);
    EXPECT_EQ(StatCount(kCloudOff), 0u);
}

// The window goes while the phone's requests are still arriving on the network
// thread: the session client is stopped and joined before the queue and the
// message port it feeds are destroyed (ASan would see a late call into them).
TEST_F(LinkStateMachine, DestroyingTheWindowMidTrafficEndsTheClientFirst)
{
    NodeRooms relay;
    Drive([&](UiDriver& ui) {
        const std::string room = OpenAndPairPhone(relay, ui);
        ASSERT_FALSE(room.empty()) << "the phone did not pair";

        relay.Command(R"(flood 1 3000 {"type":"penwork","width":304,"height":304,"strokes":[10,20,200,220,-1,0],"intervals":[0,5,0]})");
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().Queue().Size() >= 20; }));
        const auto start = std::chrono::steady_clock::now();
        ui.Call([&] { window_.reset(); });
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        ASSERT_TRUE(relay.Saw("EVENT dismiss " + Args(room)));
    });
    EXPECT_EQ(StatCount(kCloudOff), 0u);
}

TEST_F(LinkStateMachine, InProcessRelayPairsAPhoneOnTheLanAddress)
{
    NodeRooms phones;  // only its phones are used
    Drive([&](UiDriver& ui) {
        ASSERT_TRUE(phones.Start());
        ui.Call([&] { Open(std::nullopt); });
        ui.Call([&] { Click(CMainDialog::kCloudInput); });
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().State() == LinkWaitingForPhone; }));
        const std::string room = ui.Call([&] { return Link().RoomId(); });
        const int port = ui.Call([&] { return int(Link().Endpoints().LocalPort()); });
        ASSERT_NE(port, 0);
        EXPECT_EQ(ui.Call([&] { return Link().Endpoints().RelayUrl(); }), "http://127.0.0.1:" + std::to_string(port) + "/");
        const std::string qr = ui.Call([&] { return Link().QrText(); });
        const std::string suffix = ":" + std::to_string(port) + "/imetools/letter/index.html?g=" + room;
        ASSERT_GT(qr.size(), suffix.size());
        EXPECT_EQ(qr.substr(qr.size() - suffix.size()), suffix);
        EXPECT_EQ(qr.rfind("http://", 0), 0u);

        phones.Command("phone 1 http://127.0.0.1:" + std::to_string(port) + " " + room);
        ASSERT_TRUE(phones.WaitForLine([](const std::string& l) { return l.rfind("PHONE 1 joined ", 0) == 0; }, 15s));
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().CloudMode(); }));
        EXPECT_EQ(StatCount(kCloudOn), 1u);

        // The phone leaves: the code is shown again and the room waits for another phone.
        phones.Command("leave 1");
        ASSERT_TRUE(ui.WaitUntil([&] { return Link().ScanDialogOpen() && !Link().GuestOnline(); }));
        EXPECT_EQ(ui.Call([&] { return Link().QrText(); }), qr);
        phones.Command("phone 2 http://127.0.0.1:" + std::to_string(port) + " " + room);
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().ScanDialogOpen() && Link().GuestOnline(); }));

        // Mouse input ends the session.
        ui.Call([&] { Click(CMainDialog::kMouseInput); });
        ASSERT_TRUE(ui.WaitUntil([&] { return !Link().CloudMode() && !Link().HasClient(); }));
        ASSERT_TRUE(phones.Saw("PHONE 2 dismissed [\"room\"]") || phones.Saw("PHONE 2 disconnect []"));
    });
    EXPECT_EQ(StatCount(kCloudOff), 1u);
}

} // namespace
} // namespace qn
