// The message centre between processes: the datagram and change-description
// formats, the clock store, and real processes (quillnote-msg) sending to a
// centre in this process that serves a configuration instance.
#include "HostFixture.h"
#include "host/CClockInst.h"
#include "host/CConfigureInst.h"
#include "host/CWinMsgCenter.h"
#include "host/ConfigChange.h"
#include "host/RegisteredMessage.h"
#include "host/WinMsgPacket.h"
#include "platform/Folders.h"
#include "platform/MsgSocket.h"
#include "platform/UnixSocketAddress.h"
#include "platform/Utf16.h"
#include "support/BuildTree.h"
#include "support/ChildRun.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace qn {
namespace {

// ---- the datagram ------------------------------------------------------------

TEST(WinMsgPacket, EncodesAndDecodesBothKinds)
{
    WinMsgPacket copy;
    copy.kind = WinMsgPacket::Kind::CopyData;
    copy.name = "WINMSG_CONFIG_CHANGE_{13F64E2E-776F-48ec-91BD-557F48B68F02}";
    copy.text = u"/Common/ProxyServer=代理.example\n";
    const std::string bytes = copy.Encode();
    ASSERT_EQ(bytes.size(), 32 + copy.name.size() + copy.text.size() * 2);
    const auto back = WinMsgPacket::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, WinMsgPacket::Kind::CopyData);
    EXPECT_EQ(back->name, copy.name);
    EXPECT_EQ(back->text, copy.text);

    WinMsgPacket plain;
    plain.number = 5000;
    plain.wParam = 0x1122334455667788u;
    plain.lParam = -7;
    const auto plainBack = WinMsgPacket::Decode(plain.Encode());
    ASSERT_TRUE(plainBack);
    EXPECT_EQ(plainBack->number, 5000u);
    EXPECT_EQ(plainBack->wParam, plain.wParam);
    EXPECT_EQ(plainBack->lParam, -7);
    EXPECT_TRUE(plainBack->name.empty());
}

TEST(WinMsgPacket, RefusesWhatIsNotExactlyOnePacket)
{
    WinMsgPacket good;
    good.kind = WinMsgPacket::Kind::CopyData;
    good.number = 7;
    good.text = u"ab";
    const std::string valid = good.Encode();
    const auto with = [&](size_t at, char value) {
        std::string b = valid;
        b[at] = value;
        return b;
    };
    struct Row {
        const char* what;
        std::string bytes;
    };
    WinMsgPacket system;
    system.number = 16;  // WM_CLOSE: a system message, never from a peer
    WinMsgPacket registeredByNumber;
    registeredByNumber.number = 0xC001;
    const std::vector<Row> rows{
        {"empty", ""},
        {"short header", valid.substr(0, 31)},
        {"magic", with(0, 'X')},
        {"version", with(4, 2)},
        {"kind", with(5, 3)},
        {"name longer than the datagram", with(6, 10)},
        {"odd text length", with(28, 3)},
        {"text longer than the datagram", with(28, 8)},
        {"trailing byte", valid + "x"},
        {"cut text", valid.substr(0, valid.size() - 1)},
        {"parameters in copy-data", with(12, 1)},
        {"unprintable name", [] {
             WinMsgPacket p;
             p.name = "ab";
             std::string b = p.Encode();
             b[32] = '\n';
             return b;
         }()},
        {"text in a plain message", with(5, 2)},
        {"system message number", [] {
             WinMsgPacket p;
             p.number = 5000;
             std::string b = p.Encode();
             b[8] = 16;  // WM_CLOSE
             b[9] = 0;
             return b;
         }()},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(WinMsgPacket::Decode(row.bytes)) << row.what;
    EXPECT_TRUE(system.Encode().empty());
    EXPECT_TRUE(registeredByNumber.Encode().empty());
    WinMsgPacket huge;
    huge.kind = WinMsgPacket::Kind::CopyData;
    huge.text.assign(WinMsgPacket::kMaxTextChars + 200, u'x');
    EXPECT_TRUE(huge.Encode().empty());
}

TEST(RegisteredMessage, OneNumberPerNameFromC000)
{
    const std::uint32_t a = RegisteredMessage::Register("test_message_a");
    const std::uint32_t b = RegisteredMessage::Register("test_message_b");
    EXPECT_GE(a, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisteredMessage::Register("test_message_a"), a);
    EXPECT_EQ(RegisteredMessage::Find("test_message_b"), b);
    EXPECT_EQ(RegisteredMessage::Find("test_message_never"), 0u);
    EXPECT_EQ(RegisteredMessage::NameOf(a), "test_message_a");
    EXPECT_EQ(RegisteredMessage::Register("with blank"), 0u);
}

// ---- the change description ----------------------------------------------------

TEST(ConfigChange, ReadsEntriesInOrderWithEscapes)
{
    const auto entries = ConfigChange::Parse(u"/Common/ProxyType=3\r\n\n/Common/ProxyUser=a\\\\b\\tc=d\n/X/Y=");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0], std::make_pair(std::wstring(L"/Common/ProxyType"), std::wstring(L"3")));
    EXPECT_EQ((*entries)[1].second, L"a\\b\tc=d");
    EXPECT_EQ((*entries)[2].second, L"");

    const ConfigChange::Entries original{{L"/Common/ProxyPassword", L"p@ss\\\n\r\tend"}, {L"/Common/ProxyPort", L"80"}};
    EXPECT_EQ(ConfigChange::Parse(ConfigChange::Format(original)), original);
}

TEST(ConfigChange, RefusesAMalformedDescriptionAsAWhole)
{
    const std::vector<std::u16string> rows{
        u"",
        u"\n\n",
        u"/Common/ProxyType",
        u"Common/ProxyType=3",
        u"/=3",
        u"/Common/Proxy Type=3",
        u"/Common/ProxyType=3\n/Common/ProxyType=4",
        u"/Common/ProxyType=3\\",
        u"/Common/ProxyType=\\x",
        u"/Common/ProxyType=3\n/Common/ProxyServer=a\x01",
        u"/Common/ProxyType=3\ngarbage",
        u"/Common/ProxyServer=" + std::u16string(ConfigChange::kMaxValueChars + 1, u'a'),
    };
    for (const std::u16string& text : rows)
        EXPECT_FALSE(ConfigChange::Parse(text)) << Utf16ToUtf8(text);
    std::u16string many;
    for (size_t i = 0; i <= ConfigChange::kMaxEntries; ++i)
        many += u"/K/" + Utf8ToUtf16(std::to_string(i)) + u"=1\n";
    EXPECT_FALSE(ConfigChange::Parse(many));
}

// ---- the clock store ----------------------------------------------------------

class ClockStore : public test::HostFixture {
protected:
    std::string Ini() const { return Path("Time.ini"); }
    std::time_t now_ = 1'700'000'000;
};

TEST_F(ClockStore, CalibrateTimeDeviation)
{
    CClockInst clock(Ini(), [this] { return now_; });
    struct Row {
        const char* what;
        bool nullOut;
        std::int64_t reference;
        bool result;
        bool changed;
        std::int32_t deviation;  // stored afterwards
    };
    const Row rows[] = {
        {"null out pointer", true, now_, false, false, 0},
        {"zero time", false, 0, false, false, 0},
        {"negative time", false, -5, false, false, 0},
        {"within tolerance behind", false, now_ + 119, true, false, 0},
        {"within tolerance ahead", false, now_ - 119, true, false, 0},
        {"far behind", false, now_ + 3600, true, true, -3600},
        {"unchanged value", false, now_ + 3600, true, false, -3600},
        {"far ahead", false, now_ - 120, true, true, 120},
        {"back within tolerance", false, now_ - 10, true, true, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        bool changed = !row.changed;
        EXPECT_EQ(clock.CalibrateTimeDeviation(row.reference, row.nullOut ? nullptr : &changed), row.result);
        if (!row.nullOut && row.result) {
            EXPECT_EQ(changed, row.changed);
        }
        EXPECT_EQ(clock.Deviation(), row.deviation);
        EXPECT_EQ(CClockInst(Ini()).Deviation(), row.deviation) << "what the file says";
    }
    EXPECT_TRUE(Logged(48, L"ClockInst", L"[CalibrateTimeDeviation] the time param is error:-5"));
    EXPECT_TRUE(Logged(16, L"ClockInst", L"the system time is corrent"));
    EXPECT_NE(test::ReadBytes(Ini()).find("[ClockCenter]"), std::string::npos);
}

// ---- real processes -----------------------------------------------------------

std::string Tool() { return test::BuiltFile("quillnote-msg"); }

class MessageCentre : public test::HostFixture {
protected:
    MessageCentre()
    {
        Folders::EnsureFolder(UserDataFolder());
        WriteCommon("/Common/ProxyType=0\n/Common/ProxyServer=file.example\n");
        inst_ = std::make_unique<CConfigureInst>(std::make_unique<CConfigure>(UserDataFolder(), Path("module")), &clock_);
        inst_->Init(1);
        EXPECT_TRUE(center_.Start());
        inst_->SetMsgCenter(&center_);
        listener_ = inst_->AddListener(&context_, [this](const ConfigEvent& e) {
            onUiThread_ = onUiThread_ && QThread::currentThread() == context_.thread();
            events_.push_back(e);
        });
    }
    ~MessageCentre() override
    {
        inst_->RemoveListener(listener_);
        center_.Shutdown();
    }

    void WriteCommon(const std::string& body) { test::WriteBytes(UserDataFolder() + "/common.ini", "[Common]\n" + body); }

    test::ChildResult Send(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{Tool()};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunChild(argv, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    }

    bool WaitForEvents(size_t n, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return events_.size() >= n; }, ms);
    }

    std::string Narrow(const wchar_t* key)
    {
        CIMEBuffer buffer;
        return inst_->GetNarrow(key, buffer) ? buffer.Narrow() : "<missing>";
    }

    std::string Folder() const { return center_.Handle() ? MsgSocket::FolderFor(CWinMsgCenter::kWindowClass) : ""; }

    CClockInst clock_{Path("data/Vantor/VantorPinyin/Time.ini")};
    CWinMsgCenter center_;
    std::unique_ptr<CConfigureInst> inst_;
    QObject context_;
    int listener_ = 0;
    std::vector<ConfigEvent> events_;
    bool onUiThread_ = true;
};

TEST_F(MessageCentre, TheSocketIsPrivateToTheUser)
{
    struct stat folder {}, socket {};
    ASSERT_EQ(stat(Folder().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((Folder() + "/" + MsgSocket::SocketName(center_.Handle())).c_str(), &socket), 0);
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_mode & 0777, 0600u);
    EXPECT_TRUE(Logged(16, L"WinMsg", L"CWinMsgCenter::StartWorkThread 线程启动成功."));
}

TEST_F(MessageCentre, ChangeReloadAndClockMessagesFromAnotherProcessTakeEffect)
{
    // A proxy set through the message is what the next read of the uploader's keys gets.
    const test::ChildResult change =
        Send({"change", "/Common/ProxyType=3", "/Common/ProxyServer=127.0.0.1", "/Common/ProxyPort=8888"});
    ASSERT_EQ(change.exitCode, 0) << change.output;
    EXPECT_NE(change.output.find("1 delivered"), std::string::npos) << change.output;
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(events_[0].kind, ConfigEvent::Kind::Changed);
    ASSERT_EQ(events_[0].entries.size(), 3u);
    EXPECT_EQ(events_[0].entries[2].first, L"/Common/ProxyPort");
    std::int32_t type = -1;
    EXPECT_TRUE(inst_->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 3);
    EXPECT_EQ(Narrow(CConfigureInst::kProxyServer), "127.0.0.1");
    EXPECT_EQ(Narrow(CConfigureInst::kProxyPort), "8888");
    EXPECT_TRUE(Logged(16, L"Messenger",
                       L"receive config change msg: /Common/ProxyType=3\n/Common/ProxyServer=127.0.0.1\n/Common/ProxyPort=8888\n"));
    EXPECT_TRUE(Logged(16, L"WinMsg", L"receive copydata msg"));

    // A malformed description changes nothing.
    ASSERT_EQ(Send({"change-text", "/Common/ProxyType=4\nnot a line"}).exitCode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return CountLogged(L"receive copydata msg") == 2; }, 30000));
    EXPECT_TRUE(inst_->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 3);
    EXPECT_TRUE(Logged(48, L"Configure", L"config change refused, nothing applied: line 2: no '='"));

    // Reload: back to the file, which another process changed meanwhile.
    WriteCommon("/Common/ProxyType=0\n/Common/ProxyServer=new.example\n");
    ASSERT_EQ(Send({"reload"}).exitCode, 0);
    ASSERT_TRUE(WaitForEvents(2));
    EXPECT_EQ(events_[1].kind, ConfigEvent::Kind::Reloaded);
    EXPECT_TRUE(inst_->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 0);
    EXPECT_EQ(Narrow(CConfigureInst::kProxyServer), "new.example");
    EXPECT_EQ(Narrow(CConfigureInst::kProxyPort), "");
    EXPECT_TRUE(Logged(16, L"Messenger", L"receive config reload msg"));

    // Clock: another process wrote a new deviation.
    test::WriteBytes(clock_.IniPath(), "[ClockCenter]\nDeviation=-42\n");
    ASSERT_EQ(Send({"clock"}).exitCode, 0);
    ASSERT_TRUE(WaitForEvents(3));
    EXPECT_EQ(events_[2].kind, ConfigEvent::Kind::ClockChanged);
    EXPECT_EQ(clock_.Deviation(), -42);
    EXPECT_TRUE(onUiThread_);
}

TEST_F(MessageCentre, APeerThatDiedIsSkippedAndRemoved)
{
    // A socket name whose process is gone: bound once, closed without removing it.
    const std::string dead = Folder() + "/" + MsgSocket::SocketName(0x00000001);
    {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address;
        ASSERT_TRUE(UnixSocketAddress(dead, address));
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(fd);
    }
    const test::ChildResult sent = Send({"change", "/Common/ProxyType=3"});
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_NE(sent.output.find("1 delivered, 0 timed out, 1 to processes gone"), std::string::npos) << sent.output;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dead)));
    EXPECT_TRUE(WaitForEvents(1));
}

TEST_F(MessageCentre, AHungPeerCostsAtMostTheTimeOutPerMessage)
{
    // Bound, but never reads: once its queue is full every send to it times out.
    MsgSocket hung;
    ASSERT_TRUE(hung.Open(Folder()));
    const test::ChildResult sent = Send({"--repeat", "30", "change", "/Common/ProxyPort={n}"});
    EXPECT_EQ(sent.exitCode, 0) << sent.output;
    EXPECT_NE(sent.output.find("timed out"), std::string::npos);
    ASSERT_TRUE(WaitForEvents(30));
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(events_[size_t(i)].entries.at(0).second, std::to_wstring(i + 1));
    std::ifstream limit("/proc/sys/net/unix/max_dgram_qlen");
    unsigned queue = 0;
    if (limit >> queue && queue < 30) {
        EXPECT_EQ(sent.output.find(" 0 timed out"), std::string::npos) << sent.output;
    }
}

TEST_F(MessageCentre, MalformedAndOversizedDatagramsAreRefusedAndTheCentreGoesOn)
{
    const std::string target = Folder() + "/" + MsgSocket::SocketName(center_.Handle());
    const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un address;
    ASSERT_TRUE(UnixSocketAddress(target, address));
    const auto sendRaw = [&](const std::string& bytes) {
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    };
    WinMsgPacket valid;
    valid.kind = WinMsgPacket::Kind::CopyData;
    valid.name = CConfigMsgDispatcher::kConfigChangeName;
    valid.text = u"/Common/ProxyType=3";
    std::string tooLong = valid.Encode();
    tooLong.resize(WinMsgPacket::kMaxBytes + 100, 'x');
    WinMsgPacket unknown = valid;
    unknown.name = "SOMEONE_ELSES_MESSAGE";
    EXPECT_GT(sendRaw("garbage"), 0);
    EXPECT_GT(sendRaw(valid.Encode() + "tail"), 0);
    EXPECT_GT(sendRaw(tooLong), 0);
    EXPECT_GT(sendRaw(unknown.Encode()), 0);
    EXPECT_GT(sendRaw(valid.Encode()), 0);
    close(fd);
    ASSERT_TRUE(WaitForEvents(1));
    EXPECT_EQ(center_.Refused(), 4u);
    std::int32_t type = -1;
    EXPECT_TRUE(inst_->GetInt(CConfigureInst::kProxyType, type));
    EXPECT_EQ(type, 3);
    EXPECT_TRUE(Logged(48, L"WinMsg", L"refused a malformed datagram of 7 bytes: shorter than a header"));
    EXPECT_TRUE(Logged(48, L"WinMsg", L"refused a datagram of 65636 bytes (at most 65536)"));
}

TEST_F(MessageCentre, ABurstOfAThousandIsHandledInOrderWithoutHoldingTheUiThread)
{
    // The UI thread keeps ticking while the burst comes in.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    sinceTick.start();
    tick.start(10);

    std::vector<std::string> argv{Tool(), "--repeat", "1000", "change", "/Common/ProxyPort={n}"};
    test::ChildResult sent;
    std::thread sender([&] { sent = test::RunChild(argv, {{"ASAN_OPTIONS", "detect_leaks=0"}}, 120000); });
    const bool all = WaitForEvents(1000, 120000);
    sender.join();
    tick.stop();
    ASSERT_TRUE(all) << events_.size() << " of 1000; " << sent.output;
    EXPECT_NE(sent.output.find("1000 delivered, 0 timed out"), std::string::npos) << sent.output;
    for (size_t i = 0; i < events_.size(); ++i)
        ASSERT_EQ(events_[i].entries.at(0).second, std::to_wstring(i + 1)) << "out of order at " << i;
    EXPECT_TRUE(onUiThread_);
    EXPECT_LT(longestGap, 2000) << "the UI thread was held";
    EXPECT_EQ(Narrow(CConfigureInst::kProxyPort), "1000");
}

} // namespace
} // namespace qn
