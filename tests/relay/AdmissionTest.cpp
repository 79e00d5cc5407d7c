// The relay's admission tables: pending handshakes and open sockets, each
// with a share per client address and a newcomer's place in a full table; and
// the addresses barred for a while because their connections broke the
// rules, or held to a rate of new connections.
#include "relay/ArrivalRate.h"
#include "relay/HandshakePool.h"
#include "relay/PenaltyBox.h"
#include "relay/SocketTable.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qn::relay;

namespace {

using Clock = HandshakePool::Clock;
using Admission = HandshakePool::Admission;

// The pool has six places in all, at most four per address, and a ten-second life, as the checks
// below bear out. Four ids from one address reach AddressFull, and four plus one plus one fill all
// six places.
TEST(HandshakePool, SharesThePoolBetweenAddresses)
{
    HandshakePool pool(6, 4, std::chrono::seconds(10));
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(pool.Add("a" + std::to_string(i), "attacker", t0), Admission::Added);
    EXPECT_EQ(pool.Add("a4", "attacker", t0), Admission::AddressFull);
    EXPECT_EQ(pool.Add("u0", "user", t0), Admission::Added);
    EXPECT_EQ(pool.Add("v0", "other", t0), Admission::Added);
    // Full: a newcomer takes the oldest place of the address that holds the most.
    EXPECT_EQ(pool.Add("w0", "third", t0), Admission::Added);
    // The eviction took a0, the first id that address added. The address keeps three of its four,
    // and the pool stays at six.
    EXPECT_EQ(pool.SizeOf("attacker"), 3u);
    EXPECT_FALSE(pool.Take("a0", t0)) << "evicted";
    EXPECT_TRUE(pool.Take("a1", t0));
    EXPECT_FALSE(pool.Take("a1", t0)) << "one websocket per handshake";
    // Six places, with w0 in a0's place, less a1, which Take consumed, leave five.
    EXPECT_EQ(pool.Size(), 5u);
}

// Both addresses hold two of the four places. The expectations fit a rule that a newcomer evicts
// only from an address holding at least two more than it would. c holds none against two and gets
// in. Once c has taken one place from a or b, b finds nobody two ahead of it.
TEST(HandshakePool, RefusesANewcomerOnlyWhenNobodyHoldsMore)
{
    HandshakePool pool(4, 4, std::chrono::seconds(10));
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    // Each id is its address plus the pool's size at that moment, so the four ids a0, a1, b2 and
    // b3 are distinct.
    for (const char* address : {"a", "a", "b", "b"})
        pool.Add(std::string(address) + std::to_string(pool.Size()), address, t0);
    EXPECT_EQ(pool.Add("c", "c", t0), Admission::Added) << "two against none";
    EXPECT_EQ(pool.Add("b9", "b", t0), Admission::PoolFull) << "b would only take from a peer that holds as much";
}

// With room for a hundred, only age removes ids here, after ten seconds.
TEST(HandshakePool, UnusedIdsExpire)
{
    HandshakePool pool(100, 100, std::chrono::seconds(10));
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    pool.Add("old", "x", t0);
    pool.Add("new", "x", t0 + std::chrono::seconds(8));
    // At 11 s, old is past its ten seconds. Take refuses it even though Expire has not yet swept
    // it.
    EXPECT_FALSE(pool.Take("old", t0 + std::chrono::seconds(11)));
    pool.Expire(t0 + std::chrono::seconds(11));
    // Expire at 11 s removes old. new, three seconds old, stays.
    EXPECT_EQ(pool.Size(), 1u);
    EXPECT_TRUE(pool.Take("new", t0 + std::chrono::seconds(11)));
    pool.Expire(t0 + std::chrono::seconds(30));
    // Take and Expire both lower the per-address count, so x is back to zero.
    EXPECT_EQ(pool.SizeOf("x"), 0u);
}

// Make gives five live sockets in all and three per address. Admit returns a shared Slot that held
// keeps. A slot counts as Open while held has it and as Live until it is evicted. The callback
// given to Admit runs when the table evicts that socket.
TEST(SocketTable, KeepsEachAddressToItsShareAndMakesRoomForNewcomers)
{
    const auto table = SocketTable::Make(5, 3);
    std::vector<std::shared_ptr<SocketTable::Slot>> held;
    int evicted = 0;
    SocketTable::Refusal why = SocketTable::Refusal::None;
    for (int i = 0; i < 3; ++i)
        held.push_back(table->Admit("hog", [&] { ++evicted; }, &why));
    EXPECT_FALSE(table->Admit("hog", nullptr, &why));
    EXPECT_EQ(why, SocketTable::Refusal::AddressFull);
    // The reason pointer is optional; these admissions leave it out.
    held.push_back(table->Admit("user", nullptr));
    held.push_back(table->Admit("other", nullptr));
    // Three hog sockets plus user and other fill all five.
    EXPECT_EQ(table->Live(), 5u);
    // Full: the hog gives up its oldest socket to a third client.
    held.push_back(table->Admit("third", nullptr, &why));
    ASSERT_TRUE(held.back());
    EXPECT_EQ(evicted, 1);
    // The hog, at three, is the only address two or more ahead of third's none. It drops to two,
    // and third gets one.
    EXPECT_EQ(table->LiveOf("hog"), 2u);
    // Open still counts the evicted slot in held: five live plus one.
    EXPECT_EQ(table->Open(), 6u) << "the evicted socket is open until it closes";
    // The hog's two against the user's one is not enough to evict, so the full table refuses.
    EXPECT_FALSE(table->Admit("user", nullptr, &why)) << "nobody holds two more than the user";
    EXPECT_EQ(why, SocketTable::Refusal::TableFull);
    // held.begin() is the hog's first and oldest socket, the one the table evicted. Dropping it
    // from held closes it.
    held.erase(held.begin());  // the evicted socket closes
    EXPECT_EQ(table->Open(), 5u);
    EXPECT_EQ(table->Live(), 5u);
    // Both counts follow the slots' lifetimes and reach zero once every slot is released.
    held.clear();
    EXPECT_EQ(table->Open(), 0u);
    EXPECT_EQ(table->Live(), 0u);
}

} // namespace

namespace {

// Six in all and two per address. Exempt lets proxy go past its share. Its callback fails the test
// if the table ever evicts one of its sockets.
TEST(SocketTable, AnExemptAddressHoldsMoreThanAShareButNotMoreThanTheTotalAndIsNotEvicted)
{
    const auto table = SocketTable::Make(6, 2);
    table->Exempt("proxy");
    std::vector<std::shared_ptr<SocketTable::Slot>> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(table->Admit("proxy", [] { ADD_FAILURE() << "a trusted proxy's socket evicted"; }));
    EXPECT_EQ(table->LiveOf("proxy"), 4u);
    held.push_back(table->Admit("a", nullptr));
    held.push_back(table->Admit("a", nullptr));
    SocketTable::Refusal why = SocketTable::Refusal::None;
    // a is at its share of two. The reason given is AddressFull even though the table is also full
    // at six.
    EXPECT_FALSE(table->Admit("a", nullptr, &why));
    EXPECT_EQ(why, SocketTable::Refusal::AddressFull) << "others keep their share";
    // The exempt proxy passes the share check but not the total, and eviction does not make room
    // for it.
    EXPECT_FALSE(table->Admit("proxy", nullptr, &why));
    EXPECT_EQ(why, SocketTable::Refusal::TableFull);
    // A newcomer takes its place from the greediest evictable address.
    held.push_back(table->Admit("b", nullptr, &why));
    EXPECT_TRUE(held.back());
    // b, holding none, takes a's oldest place because a is two ahead. proxy's four are passed
    // over.
    EXPECT_EQ(table->LiveOf("a"), 1u);
    EXPECT_EQ(table->LiveOf("proxy"), 4u);
}

} // namespace

namespace {

using std::chrono::seconds;

// Three offences make a bar, the first bar lasts 5 s and the longest 30 s, a record is kept 60 s,
// and at most three addresses have records. The tests below rely on each of these.
PenaltyBox::Rules Rules()
{
    PenaltyBox::Rules rules;
    rules.offencesToBar = 3;
    rules.firstBar = seconds(5);
    rules.longestBar = seconds(30);
    rules.memory = seconds(60);
    rules.maxAddresses = 3;
    return rules;
}

// Each round starts when the previous bar ends. Bars run 5, 10 and 20 s, then 30 s twice, so the
// length doubles per bar and stops at longestBar instead of reaching 40.
TEST(PenaltyBox, BarsAfterAFewOffencesForLongerEachTimeUpToTheLongest)
{
    PenaltyBox box(Rules());
    auto t = Clock::time_point() + std::chrono::hours(1);
    // Offences, then the bar they began and how long after it ended the next round starts.
    const seconds expected[] = {seconds(5), seconds(10), seconds(20), seconds(30), seconds(30)};
    for (const seconds bar : expected) {
        EXPECT_EQ(box.Offence("x", t), Clock::duration::zero());
        EXPECT_EQ(box.Offence("x", t), Clock::duration::zero());
        EXPECT_EQ(box.BarLeft("x", t), Clock::duration::zero()) << "two offences are not enough";
        EXPECT_EQ(box.Offence("x", t), bar);
        // The bar counts down from the third offence: one second later, the first round's 5 s has
        // 4 s left.
        EXPECT_EQ(box.BarLeft("x", t + seconds(1)), bar - seconds(1));
        EXPECT_EQ(box.BarLeft("y", t), Clock::duration::zero()) << "other addresses are not barred";
        // Its connections from before the bar still offend: that lengthens nothing.
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(box.Offence("x", t + seconds(1)), Clock::duration::zero());
        // A bar is over exactly at its length. The ten offences during it added nothing toward the
        // next bar, since the next round again needs three.
        t += bar;
        EXPECT_EQ(box.BarLeft("x", t), Clock::duration::zero());
    }
}

TEST(PenaltyBox, ForgetsAnAddressThatStaysCleanAndKeepsItsRecordsBounded)
{
    PenaltyBox box(Rules());
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i)
        box.Offence("x", t0);
    // Clean for longer than the memory: its next bar is a first one again.
    const auto later = t0 + seconds(5) + seconds(61);
    // later is t0 plus the 5 s bar plus 61 s. That is more than the 60 s memory, whether counted
    // from the last offence or from the bar's end.
    for (int i = 0; i < 2; ++i)
        box.Offence("x", later);
    // This is a first bar again, 5 s, not the 10 s a second bar would get.
    EXPECT_EQ(box.Offence("x", later), seconds(5));

    PenaltyBox bounded(Rules());
    // Four addresses offend into room for three records, so one record goes.
    for (const char* address : {"a", "b", "c", "d"})
        bounded.Offence(address, t0);
    EXPECT_EQ(bounded.Size(), 3u) << "the record whose last offence is oldest went";
    // b offends again at 30 s. At 61 s every record last touched at t0 is 61 s old and forgotten,
    // while b's is only 31 s old.
    bounded.Offence("b", t0 + seconds(30));
    bounded.Expire(t0 + seconds(61));
    EXPECT_EQ(bounded.Size(), 1u) << "only b offended within the memory";
}

TEST(PenaltyBox, ListsTheBarsInForceLongestFirst)
{
    PenaltyBox box(Rules());
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    // Gives an address the three offences that bar it, all at one instant.
    const auto bar = [&](const char* address, Clock::time_point at) {
        for (int i = 0; i < 3; ++i)
            box.Offence(address, at);
    };
    bar("a", t0);
    bar("b", t0 + seconds(2));
    box.Offence("c", t0);  // not barred
    // At 3 s, b's bar runs to 7 s and a's only to 5 s, so b comes first. c's single offence barred
    // nothing.
    auto bars = box.Bars(t0 + seconds(3));
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].address, "b");
    EXPECT_EQ(bars[0].until, t0 + seconds(7));
    EXPECT_EQ(bars[1].address, "a");
    // a's bar ended at 5 s exactly, so only b's is listed.
    EXPECT_EQ(box.Bars(t0 + seconds(5)).size(), 1u) << "a's bar is over";
    box.Expire(t0 + seconds(8));
    // At 8 s neither bar is in force, so the list is empty.
    EXPECT_TRUE(box.Bars(t0 + seconds(8)).empty());
    // A barred address pushed out of the full table takes its bar with it.
    bar("d", t0 + seconds(10));
    bar("e", t0 + seconds(10));
    bar("f", t0 + seconds(11));
    bar("g", t0 + seconds(12));
    // Four more addresses were barred with room for three records. d's record went, and its bar
    // with it.
    bars = box.Bars(t0 + seconds(12));
    ASSERT_EQ(bars.size(), 3u);
    for (const PenaltyBox::Bar& b : bars)
        EXPECT_NE(b.address, "d");
}

} // namespace

namespace {

// A burst of three, two a second, and records for at most two addresses. c, a third address, gets
// in without a record. a spends its three at t0, regains one by 0.5 s and spends it at once, and
// by 0.6 s has regained only 0.2.
TEST(ArrivalRate, LetsABurstInThenASteadyRatePerAddress)
{
    ArrivalRate rate(3, 2, 2);
    const auto t0 = Clock::time_point() + std::chrono::hours(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(rate.Take("a", t0));
    EXPECT_FALSE(rate.Take("a", t0));
    EXPECT_TRUE(rate.Take("b", t0)) << "each address has its own";
    EXPECT_TRUE(rate.Take("a", t0 + std::chrono::milliseconds(500))) << "two a second";
    EXPECT_FALSE(rate.Take("a", t0 + std::chrono::milliseconds(600)));
    EXPECT_TRUE(rate.Take("c", t0)) << "a full table lets newcomers in uncounted";
    EXPECT_EQ(rate.Size(), 2u);
    rate.Expire(t0 + std::chrono::seconds(1));
    // b spent one at t0 and regains two a second, so its bucket is full by 1 s and its record is
    // dropped. a was empty at 0.5 s and has only one of three by 1 s.
    EXPECT_EQ(rate.Size(), 1u) << "b has its burst back, a not yet";
    rate.Expire(t0 + std::chrono::seconds(3));
    // By 3 s, a has regained more than three, capped at three, so its record goes too.
    EXPECT_EQ(rate.Size(), 0u);
}

} // namespace
