// Anchor rules as a table of layouts in a 200 x 100 lord, and collapsing items.
#include "DxuiFixture.h"

#include <gtest/gtest.h>

using namespace dxtest;

namespace {

// One table row: the rule bits and margins given to the child's SetAnchor, whether all four
// references point at the sibling, and the rectangle the child must have after a relayout.
struct AnchorCase {
    const char* name;
    std::uint32_t rules;
    QMargins margins;  // left, top, right, bottom
    bool useRef;       // every reference points at the sibling R at (100, 40, 30, 20)
    QRect expected;    // the child starts at (50, 10, 20, 10)
};

// Expected rectangles follow from the 200 x 100 lord and the 20 x 10 child. "right" gives 200 - 5
// - 20 = 175 and "left of reference" gives 100 - 3 - 20 = 77. The percentage rows take the margin
// modulo 101, so 126 acts like 25 and gives a 50-pixel width. Centring puts the child's middle at
// that percentage of the parent: 200 * 33 / 100 - 20 / 2 = 56. Combined rows show order: fill and
// then the right margin shift the 200-wide box to x = -5.
const AnchorCase kAnchorCases[] = {
    {"left", 0x1, {5, 0, 0, 0}, false, {5, 10, 20, 10}},
    {"top", 0x2, {0, 7, 0, 0}, false, {50, 7, 20, 10}},
    {"right", 0x4, {0, 0, 5, 0}, false, {175, 10, 20, 10}},
    {"bottom", 0x8, {0, 0, 0, 3}, false, {50, 87, 20, 10}},
    {"left and right stretch", 0x1 | 0x4, {5, 0, 5, 0}, false, {5, 10, 190, 10}},
    {"top and bottom stretch", 0x2 | 0x8, {0, 7, 0, 3}, false, {50, 7, 20, 90}},
    {"fill horizontally", 0x1000, {}, false, {0, 10, 200, 10}},
    {"fill vertically", 0x2000, {}, false, {50, 0, 20, 100}},
    {"fill then right margin moves both edges", 0x1000 | 0x4, {0, 0, 5, 0}, false, {-5, 10, 200, 10}},
    {"width percent", 0x4000, {25, 0, 0, 0}, false, {50, 10, 50, 10}},
    {"width percent modulo 101", 0x4000, {126, 0, 0, 0}, false, {50, 10, 50, 10}},
    {"width percent then left", 0x4000 | 0x1, {10, 0, 0, 0}, false, {10, 10, 20, 10}},
    {"centre horizontally", 0x10000, {50, 0, 0, 0}, false, {90, 10, 20, 10}},
    {"centre at a third", 0x10000, {33, 0, 0, 0}, false, {56, 10, 20, 10}},
    {"centre vertically", 0x20000, {0, 50, 0, 0}, false, {50, 45, 20, 10}},
    {"right of reference", 0x10, {4, 0, 0, 0}, true, {134, 10, 20, 10}},
    {"below reference", 0x20, {0, 2, 0, 0}, true, {50, 62, 20, 10}},
    {"left of reference", 0x40, {0, 0, 3, 0}, true, {77, 10, 20, 10}},
    {"above reference", 0x80, {0, 0, 0, 1}, true, {50, 29, 20, 10}},
    {"align left edges", 0x100, {}, true, {100, 10, 20, 10}},
    {"align right edges", 0x200, {}, true, {110, 10, 20, 10}},
    {"align top edges", 0x400, {}, true, {50, 40, 20, 10}},
    {"align bottom edges", 0x800, {}, true, {50, 50, 20, 10}},
    {"parent left to reference", 0x1 | 0x40, {5, 0, 3, 0}, true, {5, 10, 92, 10}},
    {"span a reference", 0x100 | 0x200, {}, true, {100, 10, 30, 10}},
    {"reference to bottom of parent", 0x20 | 0x8, {0, 2, 0, 4}, true, {50, 62, 20, 34}},
};

class AnchorLayout : public ::testing::TestWithParam<AnchorCase> {};

} // namespace

// Both items sit in the lord, so the reference is a sibling of the child, and the rectangle is
// compared only after Relayout has applied the rules.
TEST_P(AnchorLayout, PlacesTheChild)
{
    const AnchorCase& c = GetParam();
    TestLord lord;
    auto* child = new CBasicItem;
    auto* ref = new CBasicItem;
    ASSERT_TRUE(lord.AddChild(child, QRect(50, 10, 20, 10), 1));
    ASSERT_TRUE(lord.AddChild(ref, QRect(100, 40, 30, 20), 2));
    // When useRef is false every reference slot gets nullptr, so those rows measure only against
    // the lord.
    child->SetAnchor(c.rules, c.margins, c.useRef ? ref : nullptr, c.useRef ? ref : nullptr,
                     c.useRef ? ref : nullptr, c.useRef ? ref : nullptr);
    lord.Relayout();
    EXPECT_EQ(child->Rect(), c.expected);
}

// CaseName turns each row's name into the test name, with spaces and other non-alphanumeric
// characters replaced by underscores.
INSTANTIATE_TEST_SUITE_P(Table, AnchorLayout, ::testing::ValuesIn(kAnchorCases), CaseName());

// The child comes first in insertion order yet must see its reference already moved. The reference
// right-anchors to 200 - 30 = 170, and the child then lands at 170 - 2 - 20 = 148, so layout
// handles a referenced sibling before the item that uses it.
TEST(AnchorLayoutOrder, ReferencedSiblingIsLaidOutFirst)
{
    TestLord lord;
    auto* child = new CBasicItem;
    auto* ref = new CBasicItem;
    ASSERT_TRUE(lord.AddChild(child, QRect(50, 10, 20, 10), 1));  // before its reference
    ASSERT_TRUE(lord.AddChild(ref, QRect(100, 40, 30, 20), 2));
    ref->SetAnchor(0x4);
    // Only the third reference slot is given, and the left-of rule reads the reference from that
    // slot.
    child->SetAnchor(0x40, {0, 0, 2, 0}, nullptr, nullptr, ref);
    lord.Relayout();
    EXPECT_EQ(ref->Rect(), QRect(170, 40, 30, 20));
    EXPECT_EQ(child->Rect(), QRect(148, 10, 20, 10));
}

// There is no Relayout call here: the window resize alone must re-run the rules. That gives the
// panel 300 - 10 - 50 = 240 and 200 - 10 - 50 = 140, and the inner item keeps its (5, 5) offset
// inside the panel at (245, 145).
TEST(AnchorLayoutOrder, ResizingTheWindowReRunsTheRulesAndMovesGrandchildren)
{
    TestLord lord;
    auto* panel = new CBasicItem;
    auto* inner = new CBasicItem;
    ASSERT_TRUE(lord.AddChild(panel, QRect(0, 0, 50, 50), 1));
    ASSERT_TRUE(panel->AddChild(inner, QRect(5, 5, 10, 10), 2));
    panel->SetAnchor(0x4 | 0x8, {0, 0, 10, 10});
    lord.show();
    lord.resize(300, 200);
    EXPECT_EQ(panel->Rect(), QRect(240, 140, 50, 50));
    EXPECT_EQ(inner->Rect(), QRect(245, 145, 10, 10));
}

// A row A | B | C, each placed 2 pixels right of the one before.
class Collapsing : public ::testing::Test {
protected:
    // The row starts as A at 5, B at 5 + 30 + 2 = 37 and C at 37 + 30 + 2 = 69; only B has the
    // collapse bit.
    void SetUp() override
    {
        ASSERT_TRUE(lord.AddChild(a, QRect(0, 10, 30, 10), 1));
        ASSERT_TRUE(lord.AddChild(b, QRect(0, 10, 30, 10), 2));
        ASSERT_TRUE(lord.AddChild(c, QRect(0, 10, 30, 10), 3));
        a->SetAnchor(0x1, {5, 0, 0, 0});
        b->SetAnchor(0x10 | ANCHOR_COLLAPSE, {2, 0, 0, 0}, a);
        c->SetAnchor(0x10, {2, 0, 0, 0}, b);
        lord.Relayout();
    }
    TestLord lord;
    CBasicItem* a = new CBasicItem;
    CBasicItem* b = new CBasicItem;
    CBasicItem* c = new CBasicItem;
};

TEST_F(Collapsing, HiddenItemTakesNoSpaceAndShowingItRestoresTheRow)
{
    EXPECT_EQ(b->Rect().x(), 37);
    EXPECT_EQ(c->Rect().x(), 69);
    // Hiding alone is enough to relayout: C then takes B's rule, 2 pixels right of A, and lands at
    // 37.
    b->Hide();
    EXPECT_EQ(c->Rect().x(), 37);
    b->Show();
    EXPECT_EQ(c->Rect().x(), 69);
}

TEST_F(Collapsing, SubstitutionFollowsAChainOfHiddenItems)
{
    a->ModifyStyle(0, 0);
    // Giving A the collapse bit as well lets the substitution continue past B.
    a->SetAnchor(0x1 | ANCHOR_COLLAPSE, {5, 0, 0, 0});
    a->Hide();
    b->Hide();
    // C takes B's rule, which takes A's: 5 from the parent's left.
    EXPECT_EQ(c->Rect().x(), 5);
}

TEST_F(Collapsing, HiddenItemWithoutTheBitKeepsItsSpace)
{
    // This is the same rule as in SetUp but without the collapse bit, so hiding B leaves C at 69
    // even after an explicit Relayout.
    b->SetAnchor(0x10, {2, 0, 0, 0}, a);
    b->Hide();
    lord.Relayout();
    EXPECT_EQ(c->Rect().x(), 69);
}
