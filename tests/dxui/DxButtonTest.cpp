// Button behaviour through the lord: press, drag out, release; toggle, check box,
// radio, fire on press; disabled and static frames, also as painted pixels.
#include "DxuiFixture.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace dxtest;

namespace {

// One press-and-release scenario: the button style, where the release happens, the checked state
// before the press, and the number of commands and the checked state expected afterwards.
struct ClickCase {
    const char* name;
    std::uint32_t style;
    bool releaseInside;
    bool initiallyChecked;
    int commands;
    bool checkedAfter;
};

// Toggle buttons flip even when the release is dragged out, though no command is sent. Check boxes
// flip only on an inside release, and a radio stays checked when clicked again. Fire-on-press rows
// send their command at the press, so dragging out still counts one.
const ClickCase kClickCases[] = {
    {"plain inside", 0, true, false, 1, false},
    {"plain dragged out", 0, false, false, 0, false},
    {"toggle inside", DXBS_TOGGLE, true, false, 1, true},
    {"toggle dragged out still flips", DXBS_TOGGLE, false, false, 0, true},
    {"toggle unchecks", DXBS_TOGGLE, true, true, 1, false},
    {"check box inside", DXBS_CHECKBOX, true, false, 1, true},
    {"check box dragged out", DXBS_CHECKBOX, false, false, 0, false},
    {"check box unchecks", DXBS_CHECKBOX, true, true, 1, false},
    {"radio inside", DXBS_RADIO, true, false, 1, true},
    {"radio clicked again stays checked", DXBS_RADIO, true, true, 1, true},
    {"radio dragged out", DXBS_RADIO, false, false, 0, false},
    {"fire on press", DXBS_FIREONPRESS, true, false, 1, true},
    {"fire on press dragged out", DXBS_FIREONPRESS, false, false, 1, true},
};

class DxButtonClick : public ::testing::TestWithParam<ClickCase> {};

} // namespace

// The button spans (10, 10) to (50, 30) in the lord. The press at (20, 20) must make it pressed
// and give it the capture, and the release must clear both.
TEST_P(DxButtonClick, PressMoveRelease)
{
    const ClickCase& c = GetParam();
    TestLord lord;
    auto* button = new CDxButton;
    ASSERT_TRUE(lord.AddChild(button, QRect(10, 10, 40, 20), 42));
    button->SetButtonStyle(c.style);
    button->SetChecked(c.initiallyChecked);

    Move(lord, {20, 20});
    Press(lord, {20, 20});
    EXPECT_TRUE(button->IsPressed());
    EXPECT_EQ(lord.CaptureItem(), button);
    if (c.style & DXBS_FIREONPRESS) {
        EXPECT_EQ(lord.commands.size(), 1u) << "fires on the press itself";
    }
    // (25, 22) stays inside the button. (150, 80) is outside it but still inside the 200 x 100
    // lord, so the move keeps reaching the capturing button while the button loses its hover.
    const QPoint end = c.releaseInside ? QPoint(25, 22) : QPoint(150, 80);
    Move(lord, end);
    EXPECT_EQ(button->IsHovered(), c.releaseInside);
    Release(lord, end);

    EXPECT_FALSE(button->IsPressed());
    EXPECT_EQ(lord.CaptureItem(), nullptr);
    // Any command carries the id 42 that was passed to AddChild.
    EXPECT_EQ(int(lord.commands.size()), c.commands);
    if (c.commands) {
        EXPECT_EQ(lord.commands.front(), 42);
    }
    EXPECT_EQ(button->IsChecked(), c.checkedAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, DxButtonClick, ::testing::ValuesIn(kClickCases), CaseName());

// With four 10-pixel frames the stride equals the frame width. Frame 0 is idle, 1 is hover and 2
// is pressed and hovered; a pressed button dragged out falls back to 0. A checked toggle shows
// frame 2, while a static button stays on 0 through hover and press.
TEST(DxButton, FramesFollowStateStyleAndChecked)
{
    TestLord lord;
    auto* button = new CDxButton;
    ASSERT_TRUE(lord.AddChild(button, QRect(10, 10, 10, 10), 1));
    button->SetSkin(FourFrameSkin({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}));
    EXPECT_EQ(button->FrameCount(), 4);
    EXPECT_EQ(button->FrameStride(), 10);
    EXPECT_EQ(button->FrameIndex(), 0);
    Move(lord, {12, 12});
    EXPECT_EQ(button->FrameIndex(), 1);
    Press(lord, {12, 12});
    EXPECT_EQ(button->FrameIndex(), 2);
    Move(lord, {100, 80});  // dragged out: pressed but not hovered
    EXPECT_EQ(button->FrameIndex(), 0);
    Release(lord, {100, 80});

    button->SetButtonStyle(DXBS_TOGGLE);
    button->SetChecked(true);
    EXPECT_EQ(button->FrameIndex(), 2);

    button->SetButtonStyle(DXBS_STATIC);
    Move(lord, {12, 12});
    Press(lord, {12, 12});
    EXPECT_EQ(button->FrameIndex(), 0);
    Release(lord, {12, 12});
}

TEST(DxButton, DisabledDrawsFrameThreeAndIgnoresPresses)
{
    TestLord lord;
    auto* button = new CDxButton;
    ASSERT_TRUE(lord.AddChild(button, QRect(10, 10, 10, 10), 5));
    button->SetSkin(FourFrameSkin({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}));
    // The button is disabled before any mouse input, so the press neither captures nor presses,
    // the release sends nothing, and the fourth frame is chosen.
    button->SetEnabled(false);
    Move(lord, {12, 12});
    Press(lord, {12, 12});
    EXPECT_EQ(lord.CaptureItem(), nullptr);
    EXPECT_FALSE(button->IsPressed());
    Release(lord, {12, 12});
    EXPECT_TRUE(lord.commands.empty());
    EXPECT_EQ(button->FrameIndex(), 3);

    // Pixel (15, 15) lies inside the button's 10 x 10 rectangle, so it shows the colour of the
    // painted frame.
    const QImage target = PaintedOnWhite(lord);
    EXPECT_EQ(target.pixel(15, 15), 0xFF808080u);
}

TEST(DxButton, PaintedFramesAsPixels)
{
    struct Row {
        std::uint32_t style;
        bool hover;
        bool checked;
        QRgb colour;
    };
    // Each row gives a style, hover, checked state and the frame colour expected at the button's
    // centre. A static button ignores hover and keeps frame 0, and a checked toggle draws frame 2.
    const Row rows[] = {
        {0, false, false, 0xFFFF0000},
        {0, true, false, 0xFF00FF00},
        {DXBS_STATIC, true, false, 0xFFFF0000},
        {DXBS_TOGGLE, false, true, 0xFF0000FF},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh lord and button, so hover and checked state never carry over
        // between rows.
        TestLord lord;
        auto* button = new CDxButton;
        ASSERT_TRUE(lord.AddChild(button, QRect(10, 10, 10, 10), 1));
        button->SetSkin(FourFrameSkin({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}));
        button->SetButtonStyle(row.style);
        button->SetChecked(row.checked);
        if (row.hover)
            Move(lord, {12, 12});
        const QImage target = PaintedOnWhite(lord);
        EXPECT_EQ(target.pixel(15, 15), row.colour) << "style " << row.style << " hover " << row.hover;
    }
}

TEST(DxButton, CheckBoxDrawsTheCheckedHalfOfItsEightFrames)
{
    TestLord lord;
    auto* box = new CDxButton;
    ASSERT_TRUE(lord.AddChild(box, QRect(10, 10, 10, 10), 1));
    box->SetButtonStyle(DXBS_CHECKBOX);
    // The skin has eight flat frames; with the check-box style and checked set, the fifth frame
    // (index 4) is drawn instead of the first.
    box->SetSkin(FourFrameSkin(
        {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080, 0xFF112233, 0xFF445566, 0xFF778899, 0xFF000000}));
    box->SetFrameParts(10, 0, 0);
    box->SetChecked(true);
    const QImage target = PaintedOnWhite(lord);
    EXPECT_EQ(target.pixel(15, 15), 0xFF112233u);
}

TEST(DxButton, SizesToItsSkinAndTextAndKeysSendTheCommand)
{
    TestLord lord;
    auto* button = new CDxButton;
    ASSERT_TRUE(lord.AddChild(button, QRect(10, 10, 5, 5), 8));
    button->SetSkin(FourFrameSkin({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF808080}));
    // Setting the skin resizes the 5 x 5 button to one 10 x 10 frame.
    EXPECT_EQ(button->Rect(), QRect(10, 10, 10, 10));
    button->SetButtonStyle(DXBS_TEXTRIGHT);
    button->SetGap(4);
    button->SetText(QStringLiteral("更换设备"));
    // With the text to the right after a 4-pixel gap, four characters must widen the button past
    // 10 + 4 + 48 - 1 = 61 pixels, which means at least 12 pixels per character.
    EXPECT_GT(button->Rect().width(), 10 + 4 + 12 * 4 - 1);
    // Return sends the command with id 8 and the 'A' key sends nothing, so exactly one command is
    // logged.
    button->SendMessage(WM_KEYDOWN, VK_RETURN);
    button->SendMessage(WM_KEYDOWN, 'A');
    EXPECT_EQ(lord.commands, std::vector<int>{8});
}
