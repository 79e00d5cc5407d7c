/*
 * Drives the main dialog in-process through its command, message and port entry points, and checks
 * the outcome on its child widgets, on the clipboard and in the saved settings. The MainDialog
 * fixture gives every test an isolated home with a pair of config locations inside it. Config()
 * builds a fresh CLetterConfig from those locations, so calling it again after the dialog saved
 * something reads back what reached disk. Tests that check persistence let the dialog leave its
 * scope, or call done(), before reading a new config. The ink colour and the custom colour table
 * are process-wide, so the fixture resets both around each test.
 */
#include "app/CMainDialog.h"
#include "letter/CPreview.h"
#include "letter/CStage.h"
#include "host/Log.h"
#include "ui/controls/CStateIcon.h"
#include "paper/CLetterConfig.h"
#include "paper/ui/CPaperPanel.h"
#include "support/MouseInput.h"
#include "letter/InkBrush.h"
#include "support/IsolatedHome.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CColorButton.h"
#include "ui/controls/CHelpLayer.h"
#include "ui/controls/TransientNote.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace qn {
namespace {

// Each test builds its dialog from settings in a home of its own, so anything one test saves never
// reaches another.
class MainDialog : public ::testing::Test {
protected:
    // The ink colour and the colour dialog's custom colours live as long as
    // the process: every test starts and ends with them as a new process has them.
    MainDialog() { ResetColours(); }
    ~MainDialog() override { ResetColours(); }
    // Ink colour 0 is black. Filling the table with 0x00FFFFFF makes every custom slot white,
    // which is the value RememberCustomColor treats as free (see
    // CustomColourTakesTheFirstWhiteSlot).
    static void ResetColours()
    {
        InkBrush::Instance().SetColor(0);
        CMainDialog::CustomColors().fill(0x00FFFFFF);
    }

    // Each call reads the settings anew from where_. A second call made after the dialog saved
    // therefore shows what was written to disk, not the in-memory object that was handed to the
    // dialog.
    std::unique_ptr<CLetterConfig> Config() { return std::make_unique<CLetterConfig>(where_); }

    // home_ is declared before where_ because members are initialised in declaration order, and
    // where_ is built from home_.Path.
    test::IsolatedHome home_; // the statistics go here
    CLetterConfig::Locations where_{home_.Path("ime"), home_.Path("Quillnote")};
};

struct Placement {
    int id;
    QRect rect; // the pictures' sizes with the window's placement rules
};

// Pins the window's size, flags and title area, then walks two tables of (id, rectangle, tooltip)
// for the buttons and the state icons, and finally checks the three large child areas and the
// start state.
TEST_F(MainDialog, EveryControlSitsAtItsPlaceWithItsTooltip)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    EXPECT_EQ(dialog.size(), QSize(671, 479));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("凡拓输入法 墨笺"));
    EXPECT_EQ(dialog.TitleArea(), QRect(0, 0, 671, 34));
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    // WindowDoesNotAcceptFocus together with WA_ShowWithoutActivating keeps the keyboard focus
    // with the application the user types in; the end-to-end tests check the same behaviour on a
    // real display.
    EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_ShowWithoutActivating));

    const std::vector<std::tuple<int, QRect, const char*>> buttons = {
        {CMainDialog::kClose, {640, 4, 26, 24}, "关闭"},
        {CMainDialog::kMinimize, {613, 4, 26, 24}, "最小化"},
        {CMainDialog::kHelp, {586, 4, 26, 24}, "帮助"},
        {CMainDialog::kInkColor, {121, 436, 36, 24}, "字体颜色"},
        {CMainDialog::kClear, {268, 436, 44, 24}, "清空"},
        {CMainDialog::kCopyAndSend, {522, 360, 119, 30}, "复制并发送到光标处"},
        {CMainDialog::kLineBreak, {461, 360, 60, 30}, "换行"},
        {CMainDialog::kSpace, {400, 360, 60, 30}, "空格"},
        {CMainDialog::kDelete, {339, 360, 60, 30}, "删除"},
    };
    for (const auto& [id, rect, tip] : buttons) {
        SCOPED_TRACE(id);
        // SCOPED_TRACE tags any failure with the id. ASSERT_NE ends the test before a null button
        // would be dereferenced on the next two lines.
        ASSERT_NE(dialog.Button(id), nullptr);
        EXPECT_EQ(dialog.Button(id)->geometry(), rect);
        EXPECT_EQ(dialog.Button(id)->toolTip(), QString::fromUtf8(tip));
    }
    const std::vector<std::tuple<int, QRect, const char*>> icons = {
        {CMainDialog::kHorizontal, {32, 433, 32, 30}, "水平布局"},
        {CMainDialog::kVertical, {69, 433, 32, 30}, "垂直布局"},
        {CMainDialog::kChoosePaper, {164, 436, 96, 24}, "选择信纸"},
        {CMainDialog::kMouseInput, {490, 418, 151, 39}, ""},
        {CMainDialog::kCloudInput, {339, 418, 151, 39}, ""},
    };
    // Both input icons are expected to carry empty tooltips.
    for (const auto& [id, rect, tip] : icons) {
        SCOPED_TRACE(id);
        ASSERT_NE(dialog.StateIcon(id), nullptr);
        EXPECT_EQ(dialog.StateIcon(id)->geometry(), rect);
        EXPECT_EQ(dialog.StateIcon(id)->toolTip(), QString::fromUtf8(tip));
    }
    EXPECT_EQ(dialog.Stage()->geometry(), QRect(338, 51, 304, 304));
    EXPECT_EQ(dialog.Preview()->geometry(), QRect(34, 51, 280, 365));
    // The help layer covers the client area below the title, inset by one pixel: 669 = 671 - 2 and
    // 445 = 479 - 34.
    EXPECT_EQ(dialog.HelpLayer()->geometry(), QRect(1, 33, 669, 445));
    // Mouse input is on at start; the caption names the paper with two spaces after it.
    EXPECT_TRUE(dialog.StateIcon(CMainDialog::kMouseInput)->Disabled());
    EXPECT_FALSE(dialog.StateIcon(CMainDialog::kCloudInput)->Disabled());
    EXPECT_EQ(dialog.StateIcon(CMainDialog::kChoosePaper)->Text(), config->CurrentPaper()->name + "  ");
}

// On first start the help layer is visible. Its OK button hides it and records help = 1, and the
// next dialog reads that value and starts with the layer hidden. kHelp shows the layer again
// without changing the recorded value.
TEST_F(MainDialog, HelpLayerOnFirstStartOnly)
{
    auto config = Config();
    {
        CMainDialog dialog(config.get());
        EXPECT_FALSE(dialog.HelpLayer()->isHidden());
        dialog.HelpLayer()->Button(CHelpLayer::kOkId)->click();
        EXPECT_TRUE(dialog.HelpLayer()->isHidden());
        dialog.OnCommand(CMainDialog::kHelp);
        EXPECT_FALSE(dialog.HelpLayer()->isHidden());
    }
    // This is read only after the first dialog has left its scope, so the value is the one on
    // disk.
    auto reread = Config();
    EXPECT_EQ(reread->help, 1);
    CMainDialog again(reread.get());
    EXPECT_TRUE(again.HelpLayer()->isHidden());
}

// The layout starts horizontal (its icon disabled). A click on the other icon switches the cells,
// swaps which icon is disabled and saves the layout at once. A click on the icon already chosen
// changes nothing.
TEST_F(MainDialog, LayoutIconsSwitchOnlyFromTheOtherDirection)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    auto* h = dialog.StateIcon(CMainDialog::kHorizontal);
    auto* v = dialog.StateIcon(CMainDialog::kVertical);
    EXPECT_TRUE(h->Disabled());
    EXPECT_FALSE(v->Disabled());

    dialog.OnMessage(UM_STATEICON_CLICK, CMainDialog::kVertical, 0);
    EXPECT_FALSE(dialog.Preview()->Cells().Horizontal());
    EXPECT_FALSE(h->Disabled());
    EXPECT_TRUE(v->Disabled());
    // Config() rereads from disk, so the layout is saved at the click, not when the dialog closes.
    EXPECT_EQ(Config()->layout, 0);

    dialog.OnMessage(UM_STATEICON_CLICK, CMainDialog::kVertical, 0); // already vertical: nothing
    EXPECT_FALSE(dialog.Preview()->Cells().Horizontal());
    dialog.OnMessage(UM_STATEICON_CLICK, CMainDialog::kHorizontal, 0);
    EXPECT_TRUE(dialog.Preview()->Cells().Horizontal());
    EXPECT_EQ(Config()->layout, 1);
}

// Follows the cursor through the edit commands: a committed glyph 0→1, a space →2, a delete →1, a
// line break from 1 →8. Eighty further spaces stop at 72, so 72 cells is the capacity. At capacity
// the stage's full marker is on and a line break is ignored; one delete turns the marker off, one
// space turns it back on, and Clear resets both cursor and marker.
TEST_F(MainDialog, KeysEditTheLetterAndDriveTheFullMarker)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    // One stroke of two points, from (100,100) to (300,300).
    const InkStrokeList glyph{{{100, 100, 1}, {300, 300, 1}}};
    // Sending UM_GLYPH_COMMIT through the port delivers a finished character the way a message
    // would, placing it at the cursor.
    dialog.Port().Send(UM_GLYPH_COMMIT, glyph);
    EXPECT_EQ(dialog.Preview()->Cursor(), 1);
    dialog.OnCommand(CMainDialog::kSpace);
    EXPECT_EQ(dialog.Preview()->Cursor(), 2);
    dialog.OnCommand(CMainDialog::kDelete);
    EXPECT_EQ(dialog.Preview()->Cursor(), 1);
    dialog.OnCommand(CMainDialog::kLineBreak);
    EXPECT_EQ(dialog.Preview()->Cursor(), 8);

    for (int i = 0; i < 80; ++i)
        dialog.OnCommand(CMainDialog::kSpace);
    EXPECT_EQ(dialog.Preview()->Cursor(), 72);
    EXPECT_TRUE(dialog.Stage()->FullMarker());
    dialog.OnCommand(CMainDialog::kLineBreak); // at 72 nothing changes
    EXPECT_EQ(dialog.Preview()->Cursor(), 72);
    dialog.OnCommand(CMainDialog::kDelete);
    EXPECT_FALSE(dialog.Stage()->FullMarker());
    dialog.OnCommand(CMainDialog::kSpace);
    EXPECT_TRUE(dialog.Stage()->FullMarker());
    dialog.OnCommand(CMainDialog::kClear);
    EXPECT_EQ(dialog.Preview()->Cursor(), 0);
    EXPECT_FALSE(dialog.Stage()->FullMarker());
}

// A letter holding only spaces makes CopyAndSend leave the clipboard untouched and show a note on
// the stage. Once one character is present, the same command puts an image on the clipboard.
TEST_F(MainDialog, CopyAndSendOfALetterWithoutCharactersPastesNothingAndSaysSo)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    // Seeding the clipboard with known text lets the test prove that nothing replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("the user's own"));
    dialog.OnCommand(CMainDialog::kSpace);  // spaces alone are no writing
    dialog.OnCommand(CMainDialog::kCopyAndSend);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("the user's own")) << "nothing copied";
    EXPECT_TRUE(dialog.Stage()->Note().Shown());
    // indexOf returns -1 when the phrase is absent, so this only checks that the note contains it.
    EXPECT_NE(dialog.Stage()->Note().Text().indexOf(QStringLiteral("没有字")), -1);

    const InkStrokeList glyph{{{100, 100, 1}, {300, 300, 1}}};
    dialog.Port().Send(UM_GLYPH_COMMIT, glyph);
    dialog.OnCommand(CMainDialog::kCopyAndSend);
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull()) << "a letter with a character is copied";
}

// After 72 spaces, CopyAndSend clears the full marker but keeps the cells, as the cursor of 71
// after one later delete shows. A character then committed in link mode finds no room: the stage
// keeps it as pending, sets the marker and shows a note. Once a delete frees cell 71, the pending
// character is placed there after a delay.
TEST_F(MainDialog, ACharacterWrittenOnAFullLetterWaitsForRoomAndIsNeverLost)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    for (int i = 0; i < 72; ++i)
        dialog.OnCommand(CMainDialog::kSpace);
    dialog.OnCommand(CMainDialog::kCopyAndSend);
    EXPECT_FALSE(dialog.Stage()->FullMarker()) << "the letter went out";

    // A character from the phone finds the letter full: it stays on the canvas, which says so.
    const InkStrokeList glyph{{{100, 100, 1}, {300, 300, 1}}};
    CStage& stage = *dialog.Stage();
    // In link mode Commit holds the character as pending when the letter has no free cell, instead
    // of dropping it.
    stage.SetLinkMode(true);
    stage.AddStrokes(glyph);
    stage.Commit();
    EXPECT_EQ(stage.PendingCharacter(), glyph);
    EXPECT_TRUE(stage.FullMarker());
    EXPECT_TRUE(stage.Note().Shown());
    EXPECT_NE(stage.Note().Text().indexOf(QStringLiteral("写满")), -1);

    // Delete makes room; the character goes in after the usual pause.
    dialog.OnCommand(CMainDialog::kDelete);
    EXPECT_EQ(dialog.Preview()->Cursor(), 71);
    // qWaitFor runs the event loop, so the delayed placement can fire. The test fails if it has
    // not happened within 5000 ms.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Preview()->Cursor() == 72; }, 5000));
    EXPECT_EQ(dialog.Preview()->Cells().Strokes(71), glyph);
    EXPECT_FALSE(stage.HasPending());
}

// After Clear, the same button offers an undo: its tooltip changes and a note shows. A second
// click restores all three cells (glyph, space, glyph) with the cursor at 3. Any edit made after a
// Clear withdraws the offer, so the next click clears again.
TEST_F(MainDialog, ClearCanBeUndoneUntilTheNextEdit)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    const InkStrokeList glyph{{{100, 100, 1}, {300, 300, 1}}};
    dialog.Port().Send(UM_GLYPH_COMMIT, glyph);
    dialog.OnCommand(CMainDialog::kSpace);
    dialog.Port().Send(UM_GLYPH_COMMIT, glyph);

    dialog.OnCommand(CMainDialog::kClear);
    EXPECT_EQ(dialog.Preview()->Cursor(), 0);
    EXPECT_EQ(dialog.Button(CMainDialog::kClear)->toolTip(), QStringLiteral("撤销清空"));
    EXPECT_TRUE(dialog.Stage()->Note().Shown());
    dialog.OnCommand(CMainDialog::kClear);  // the same button, now "undo"
    EXPECT_EQ(dialog.Preview()->Cursor(), 3);
    EXPECT_EQ(dialog.Preview()->Cells().Strokes(2), glyph);
    EXPECT_EQ(dialog.Button(CMainDialog::kClear)->toolTip(), QStringLiteral("清空"));

    // An edit after the Clear ends the offer: the next click clears again.
    dialog.OnCommand(CMainDialog::kClear);
    dialog.OnCommand(CMainDialog::kSpace);
    EXPECT_EQ(dialog.Button(CMainDialog::kClear)->toolTip(), QStringLiteral("清空"));
    dialog.OnCommand(CMainDialog::kClear);
    EXPECT_EQ(dialog.Preview()->Cursor(), 0);
}

// The letter outlives the dialog. A new dialog built from the same config object comes back with
// the cursor at 3, glyphs in cells 0 and 2, and an empty cell 1 where the space was.
TEST_F(MainDialog, TheLetterComesBackInTheNextWindow)
{
    auto config = Config();
    const InkStrokeList glyph{{{100, 100, 1}, {300, 300, 1}}};
    {
        CMainDialog dialog(config.get());
        dialog.Port().Send(UM_GLYPH_COMMIT, glyph);
        dialog.OnCommand(CMainDialog::kSpace);
        dialog.Port().Send(UM_GLYPH_COMMIT, glyph);
        dialog.done(1);
    }
    CMainDialog again(config.get());
    EXPECT_EQ(again.Preview()->Cursor(), 3);
    EXPECT_EQ(again.Preview()->Cells().Strokes(0), glyph);
    EXPECT_TRUE(again.Preview()->Cells().Strokes(1).empty());
    EXPECT_EQ(again.Preview()->Cells().Strokes(2), glyph);
}

// A chooser injected through SetColorChooser stands in for the colour dialog. The first chooser is
// offered 0 with useInitial false, sets a colour and returns true; that colour then reaches the
// dialog, the colour button and the saved settings. The second chooser sets another colour but
// returns false; nothing changes, and the first colour is found in the custom table.
TEST_F(MainDialog, ColourChoiceIsAppliedAndSavedOnlyWhenAccepted)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    // Both start at values the chooser must overwrite, so the checks prove what was actually
    // offered.
    COLORREF offered = 1;
    bool offeredInitial = true;
    dialog.SetColorChooser([&](QWidget*, COLORREF& c, bool useInitial, CColorDialogEx::CustomColors&) {
        offered = c;
        offeredInitial = useInitial;
        c = 0x00123456;
        return true;
    });
    dialog.OnCommand(CMainDialog::kInkColor);
    EXPECT_EQ(offered, 0u);
    EXPECT_FALSE(offeredInitial); // black starts without an initial colour
    EXPECT_EQ(dialog.InkColor(), 0x00123456u);
    EXPECT_EQ(static_cast<CColorButton*>(dialog.Button(CMainDialog::kInkColor))->Color(), 0x00123456u);
    EXPECT_EQ(Config()->color, 0x00123456);
    // The odd colour is now among the custom colours.
    const auto& custom = CMainDialog::CustomColors();
    dialog.SetColorChooser([](QWidget*, COLORREF& c, bool, CColorDialogEx::CustomColors&) {
        c = 0x000000FF;
        return false;
    });
    dialog.OnCommand(CMainDialog::kInkColor);
    EXPECT_NE(std::find(custom.begin(), custom.end(), 0x00123456u), custom.end());
    EXPECT_EQ(dialog.InkColor(), 0x00123456u);
    EXPECT_EQ(Config()->color, 0x00123456);
}

// Each case starts from an all-white table, presets some slots and remembers one colour; the index
// where that colour is found, or -1, must match. The first row is a colour that is never stored.
// In a table with no white slot at all, the colour overwrites slot 0.
TEST(MainDialogColors, CustomColourTakesTheFirstWhiteSlot)
{
    struct Case {
        COLORREF color;
        std::vector<std::pair<int, COLORREF>> preset; // slots set before
        int slot;                                     // where the colour lands, -1 nowhere
    };
    const std::vector<Case> cases = {
        {0x00FF8040, {}, -1},                                // basic components only
        {0x00123456, {}, 0},                                 // all white: slot 0
        {0x00123456, {{0, 0x00000001}, {1, 0x00000002}}, 2}, // first white slot
        {0x00123456, {{3, 0x00123456}}, 3},                  // already there
    };
    for (const Case& c : cases) {
        // A new table for each case, all white apart from the preset slots.
        CColorDialogEx::CustomColors custom;
        custom.fill(0x00FFFFFF);
        for (auto [slot, value] : c.preset)
            custom[slot] = value;
        CMainDialog::RememberCustomColor(c.color, custom);
        const auto it = std::find(custom.begin(), custom.end(), c.color);
        // On failure, std::hex prints the colour in hexadecimal.
        EXPECT_EQ(it == custom.end() ? -1 : int(it - custom.begin()), c.slot) << std::hex << c.color;
    }
    CColorDialogEx::CustomColors full;
    full.fill(0x00000001);
    CMainDialog::RememberCustomColor(0x00123456, full);
    EXPECT_EQ(full[0], 0x00123456u);
}

// A stored position inside the primary screen's available area is used as it stands. A position at
// (-30000, -30000) lies on no screen, so the dialog is centred instead.
TEST_F(MainDialog, StoredPositionCountsOnlyOnAScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    auto config = Config();
    config->x = screen.x() + 10;
    config->y = screen.y() + 20;
    {
        CMainDialog dialog(config.get());
        EXPECT_EQ(dialog.pos(), QPoint(screen.x() + 10, screen.y() + 20));
    }
    config->x = -30000;
    config->y = -30000;
    CMainDialog centred(config.get());
    // The expected centre is that of a 671 x 479 rectangle moved so its centre coincides with the
    // screen's centre.
    EXPECT_EQ(centred.geometry().center(), QRect(QPoint(0, 0), QSize(671, 479)).translated(
        screen.center() - QRect(QPoint(0, 0), QSize(671, 479)).center()).center());
}

// UM_QUIT_INSTANCE ends the dialog with result 1, and the position set by move() is already on
// disk when a fresh config reads it.
TEST_F(MainDialog, QuitRequestEndsTheDialogAndSavesThePosition)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    dialog.move(40, 50);
    dialog.show();
    dialog.Port().Send(UM_QUIT_INSTANCE);
    EXPECT_EQ(dialog.result(), 1);
    auto reread = Config();
    EXPECT_EQ(QPoint(reread->x, reread->y), QPoint(40, 50));
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// The paper panel is a hidden child of the dialog. An Enter event on the choose-paper icon shows
// the panel directly above or below the icon, centred on it, and disables the icon. Moving the
// mouse elsewhere reverses both, and a click also shows the panel. Selecting paper 5 updates the
// icon's caption, the panel's selection and the saved choice, and logs exactly one PaperStat line
// naming the paper.
TEST_F(MainDialog, PaperPanelBesideTheIconAndTheChoiceApplied)
{
    auto config = Config();
    CMainDialog dialog(config.get());
    dialog.show();
    CStateIcon* icon = dialog.StateIcon(CMainDialog::kChoosePaper);
    CPaperPanel* panel = dialog.PaperPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(panel->parentWidget(), &dialog);

    // Hovering the icon shows the panel beside it and disables the icon.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(icon, &enter);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(icon->Disabled());
    // The icon's rectangle is taken in screen coordinates so it can be compared with the panel's
    // position.
    const QRect iconRect(icon->mapToGlobal(QPoint(0, 0)), icon->size());
    // QRect::bottom() is top + height - 1, so bottom() + 1 is the first row under the icon.
    EXPECT_TRUE(panel->y() == iconRect.bottom() + 1 || panel->y() + panel->height() == iconRect.top());
    EXPECT_EQ(panel->geometry().center().x(), iconRect.center().x());

    // The mouse on the window elsewhere hides it again.
    test::Move(dialog, QPoint(600, 20));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(icon->Disabled());

    // A click on the icon shows it too.
    dialog.OnMessage(UM_STATEICON_CLICK, CMainDialog::kChoosePaper, 0);
    EXPECT_TRUE(panel->isVisible());

    std::vector<std::wstring> events;
    // Collects only the log lines that mention PaperStat. The observer is reset right after the
    // message so that later logging cannot write into the local vector once it is gone.
    SetLogObserverForTesting([&](int, const std::wstring&, const std::wstring& text) {
        if (text.find(L"PaperStat") != std::wstring::npos)
            events.push_back(text);
    });
    dialog.OnMessage(WM_PAPER_SELECTED, 5, 0);
    SetLogObserverForTesting({});
    EXPECT_EQ(icon->Text(), QStringLiteral("祝福  "));
    EXPECT_EQ(panel->Selected(), 5);
    EXPECT_EQ(Config()->select, 5);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find(L"祝福"), std::wstring::npos);
}

} // namespace
} // namespace qn
