// Typed messages: what each one carries is checked where it is posted or sent,
// posted objects belong to the message, and the registry's numbers are unique.
#include "platform/MessagePort.h"
#include "platform/MessageRegistry.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qn;

// Numbers 9001 to 9004 are used only in this test. The template arguments give the types carried
// in wParam, and in lParam as well for kTwoWords.
constexpr MessageId<> kNothing{9001};
constexpr MessageId<int> kNumber{9002};
constexpr MessageId<std::vector<std::string>> kObject{9003};
enum class Code : std::uintptr_t { A = 1, B = 2 };
constexpr MessageId<Code, std::intptr_t> kTwoWords{9004};

// These concepts ask whether a call compiles. The static_asserts below can then prove that a wrong
// argument count, a pointer instead of a value, or uintptr_t in place of Code is rejected at
// compile time.
template <class Id, class... Args>
concept Postable = requires(MessagePort& port, Id id, Args... args) { port.Post(id, args...); };
template <class Id, class... Args>
concept Sendable = requires(MessagePort& port, Id id, Args... args) { port.Send(id, args...); };

static_assert(Postable<MessageId<>>);
static_assert(!Postable<MessageId<>, int>);
static_assert(Postable<MessageId<int>, int>);
static_assert(!Postable<MessageId<int>>);
static_assert(!Postable<MessageId<int>, int*>);
static_assert(!Postable<MessageId<int>, std::string>);
static_assert(Postable<MessageId<std::string>, std::string>);
static_assert(!Postable<MessageId<std::string>, int>);
static_assert(Postable<MessageId<Code, std::intptr_t>, Code, std::intptr_t>);
static_assert(!Postable<MessageId<Code, std::intptr_t>, std::uintptr_t, std::intptr_t>);
// UM_SHOW_WEIXIN carries a std::string by value, not a pointer to one. UM_LINK_NOTIFY accepts no
// pair of raw words.
static_assert(Sendable<decltype(UM_SHOW_WEIXIN), std::string>);
static_assert(!Sendable<decltype(UM_SHOW_WEIXIN), const std::string*>);
static_assert(!Postable<decltype(UM_LINK_NOTIFY), std::uintptr_t, std::uintptr_t>);

struct Received {
    std::vector<std::uint32_t> numbers;
    std::vector<int> values;
    std::vector<std::vector<std::string>> objects;
    std::vector<std::pair<Code, std::intptr_t>> pairs;
    const void* objectAddress = nullptr;

    // The handler records every message number. It returns 7 for kNumber and 0 otherwise, so tests
    // can check what Send gives back.
    MessagePort port{[this](std::uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
        numbers.push_back(msg);
        switch (msg) {
        case kNumber:
            values.push_back(WParamOf(kNumber, w));
            return 7;
        case kObject:
            objects.push_back(WParamOf(kObject, w));
            // For a Send this is the sender's own object. For a Post it is the message's copy.
            objectAddress = &WParamOf(kObject, w);
            break;
        case kTwoWords:
            pairs.emplace_back(WParamOf(kTwoWords, w), LParamOf(kTwoWords, l));
            break;
        default:
            break;
        }
        return 0;
    }};

    // sendPostedEvents delivers this port's queued posts at once, so the test itself decides when
    // the next turn happens.
    void Deliver() { QCoreApplication::sendPostedEvents(&port); }
};

TEST(MessagePort, PostedValuesArriveInOrderOnTheNextTurn)
{
    Received r;
    r.port.Post(kNumber, -5);
    r.port.Post(kNothing);
    r.port.Post(kTwoWords, Code::B, -3);
    // Post never runs the handler straight away, not even on the port's own thread.
    EXPECT_TRUE(r.numbers.empty());
    r.Deliver();
    EXPECT_EQ(r.numbers, (std::vector<std::uint32_t>{9002, 9001, 9004}));
    EXPECT_EQ(r.values, std::vector<int>{-5});
    ASSERT_EQ(r.pairs.size(), 1u);
    EXPECT_EQ(r.pairs[0].first, Code::B);
    EXPECT_EQ(r.pairs[0].second, -3);
}

TEST(MessagePort, APostedObjectIsTheMessagesOwnCopy)
{
    Received r;
    {
        std::vector<std::string> sender{"one", "two"};
        r.port.Post(kObject, sender);
        // Changing the sender's object after Post, and then destroying it, must not affect what is
        // delivered.
        sender.assign({"changed"});
    } // the sender's object is gone before delivery
    r.Deliver();
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0], (std::vector<std::string>{"one", "two"}));
}

TEST(MessagePort, AnUndeliveredObjectIsFreedWithThePort)
{
    // Leak checking (ASan) tells whether the copy outlived its message.
    auto r = std::make_unique<Received>();
    r->port.Post(kObject, std::vector<std::string>(3, std::string(100, 'x')));
    // The port is destroyed with the message still queued, so the copy must be freed together with
    // it.
    r.reset();
}

TEST(MessagePort, ASendOnTheSameThreadLendsTheObjectAndReturnsTheResult)
{
    Received r;
    const std::vector<std::string> sender{"lent"};
    EXPECT_EQ(r.port.Send(kObject, sender), 0);
    EXPECT_EQ(r.objectAddress, &sender);
    EXPECT_EQ(r.port.Send(kNumber, 4), 7);
    EXPECT_EQ(r.values, std::vector<int>{4});
}

TEST(MessagePort, PostsAndSendsFromAnotherThreadRunOnThePortsThread)
{
    Received r;
    LRESULT sent = -1;
    std::thread worker([&] {
        std::vector<std::string> local{"from", "worker"};
        r.port.Post(kObject, local);
        local.clear();
        // sent stays -1 until the main loop below handles this Send. That loop gives up after 20
        // s, so a hang turns into a failure.
        sent = r.port.Send(kNumber, 11); // blocks until handled below
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sent == -1 && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(sent, 7);
    ASSERT_EQ(r.objects.size(), 1u);
    EXPECT_EQ(r.objects[0], (std::vector<std::string>{"from", "worker"}));
    EXPECT_EQ(r.values, std::vector<int>{11});
}

TEST(MessageRegistry, NumbersAreUnique)
{
    const std::uint32_t messages[] = {
        UM_QUIT_INSTANCE, UM_GLYPH_COMMIT, UM_STATEICON_CLICK, UM_STATEICON_HOVER, UM_STATEICON_LEAVE,
        WM_PAPER_SELECTED, WM_PAPER_PANEL_LEAVE, UM_LINK_CHANGE_DEVICE, UM_POPUP_AUTOHIDE, UM_LINK_RETRY,
        UM_LINK_NOTIFY, UM_SHARE_ICON_HOVER, UM_SHARE_ICON_LEAVE, UM_SHARE_MENU_LEFT, UM_SHARE_MENU_PICK,
        UM_UPLOAD_FINISHED, UM_SHOW_WEIXIN, WM_TRACKBAR_CHANGED,
    };
    // The set has the array's size only if no two numbers are equal.
    EXPECT_EQ(std::set<std::uint32_t>(std::begin(messages), std::end(messages)).size(), std::size(messages));
    // 0x400 is the Win32 WM_USER base, so this number is fixed relative to it.
    EXPECT_EQ(WM_TRACKBAR_CHANGED, 0x400u + 2123);
    const int linkTimers[] = {TIMER_LINK_POLL, TIMER_LINK_UNUSED, TIMER_GUEST_IDLE, TIMER_SESSION_EXPIRE,
                              TIMER_CONNECT_WATCHDOG};
    // Timer ids must run consecutively from TIMER_LINK_FIRST in the listed order, and
    // TIMER_LINK_LAST = FIRST + 4 means the range covers exactly these five.
    for (std::size_t i = 0; i < std::size(linkTimers); ++i)
        EXPECT_EQ(linkTimers[i], TIMER_LINK_FIRST + int(i));
    EXPECT_EQ(TIMER_LINK_LAST, TIMER_LINK_FIRST + 4);
}

} // namespace
