// The paper panel: its layout and hit test as tables, then the window with a
// real catalogue: choosing, deleting, and the import flow with its modal
// parts answered by the test.
#include "PaperTestSupport.h"
#include "support/MouseInput.h"

#include "paper/ui/CImportDialog.h"
#include "paper/ui/CPaperPanel.h"
#include "platform/MessagePort.h"
#include "ui/controls/CButtonEx.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace qn::test {
namespace {

TEST(PaperPanelLayoutTest, PanelGrowsByRows)
{
    // A row is four 38-pixel cells below a 10-pixel margin. The third row ends at 86 + 32 = 118,
    // so the 83×27 button sits at y = 128. The panel is 128 + 27 + 10 = 165 high, and the button's
    // x is (166 - 83) / 2 = 41.
    const struct {
        int papers;
        int importCell;
        int lastUsed;
        QPoint button;
        QSize panel;
    } cases[] = {
        {9, 9, 9, {41, 128}, {166, 165}},     // the import button 10 below the third row
        {11, 11, 11, {41, 128}, {166, 165}},
        {12, 12, 12, {41, 166}, {166, 203}},
        {14, 14, 14, {41, 166}, {166, 203}},
        {15, 15, 15, {41, 166}, {166, 203}},
        {16, -1, 15, {41, 166}, {166, 203}},  // no "+" cell: only the button imports
    };
    for (const auto& c : cases) {
        const PaperPanelLayout layout(c.papers);
        EXPECT_EQ(layout.ImportCell(), c.importCell) << c.papers;
        EXPECT_EQ(layout.LastUsedCell(), c.lastUsed) << c.papers;
        EXPECT_EQ(layout.ButtonPosition({83, 27}), c.button) << c.papers;
        EXPECT_EQ(layout.PanelSize({83, 27}), c.panel) << c.papers;
    }
}

TEST(PaperPanelLayoutTest, CellsAndCorners)
{
    // Cells are 32 pixels square at a 38-pixel step from a 10-pixel margin. Cell 3 is at x = 10 +
    // 3 × 38 = 124, and cell 15 is at (124, 124).
    EXPECT_EQ(PaperPanelLayout::Cell(0), QRect(10, 10, 32, 32));
    EXPECT_EQ(PaperPanelLayout::Cell(3), QRect(124, 10, 32, 32));
    EXPECT_EQ(PaperPanelLayout::Cell(15), QRect(124, 124, 32, 32));
    // A delete corner is 12×12 at the cell's top right: for cell 9 at (48, 86) it is at (48 + 32 -
    // 13, 86 + 1). Built-in cells 0 to 8 and index 16 give an empty rectangle.
    EXPECT_EQ(PaperPanelLayout::DeleteCorner(9), QRect(67, 87, 12, 12));
    EXPECT_EQ(PaperPanelLayout::DeleteCorner(15), QRect(143, 125, 12, 12));
    EXPECT_TRUE(PaperPanelLayout::DeleteCorner(8).isEmpty());
    EXPECT_TRUE(PaperPanelLayout::Cell(16).isEmpty());
}

TEST(PaperPanelLayoutTest, HitTest)
{
    const PaperPanelLayout eleven(11);   // nine built-in, two custom, "+" in cell 11
    const struct {
        const char* name;
        QPoint at;
        int hit;
    } cases[] = {
        {"first cell's corner", {10, 10}, 0},
        {"first cell's last pixel", {41, 41}, 0},
        {"gap between cells", {44, 20}, -1},
        {"second cell", {48, 10}, 1},
        {"built-in cell's top right has no corner", {38, 90}, 8},
        {"custom cell's delete corner", {70, 90}, 16 + 9},
        {"custom cell beside its corner", {60, 100}, 9},
        {"second custom's corner", {105, 88}, 16 + 10},
        {"the import cell", {130, 90}, 11},
        {"beyond the import cell", {15, 130}, -1},
        {"margin", {2, 2}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eleven.HitTest(c.at), c.hit) << c.name;
    // A paper that is not valid offers no corner: the hit is its cell.
    EXPECT_EQ(eleven.HitTest({70, 90}, [](int) { return false; }), 9);
    // All sixteen cells hold papers: cell 15 is a paper with a corner.
    EXPECT_EQ(PaperPanelLayout(16).HitTest({150, 127}), 16 + 15);
    // A point in cell 15 away from the corner hits the cell itself.
    EXPECT_EQ(PaperPanelLayout(16).HitTest({130, 150}), 15);
}

TEST(PaperPanelPlacementTest, BesideTheIconInsideTheWorkArea)
{
    const QSize panel(166, 165);
    const QRect screen(0, 0, 1280, 800);
    const struct {
        const char* name;
        QRect icon;
        QRect area;
        QPoint at;
    } cases[] = {
        {"below the icon, centred", {500, 100, 96, 24}, screen, {465, 124}},
        {"above when there is no room below", {500, 700, 96, 24}, screen, {465, 535}},
        {"kept off the left edge", {0, 100, 96, 24}, screen, {0, 124}},
        {"kept off the right edge", {1250, 100, 96, 24}, screen, {1114, 124}},
        {"exactly room below", {500, 611, 96, 24}, screen, {465, 635}},
        {"second monitor", {1290, 100, 96, 24}, {1280, 0, 1024, 768}, {1280, 124}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPaperPanel::Placement(c.icon, c.area, panel), c.at) << c.name;
}

class PaperPanelTest : public testing::Test {
protected:
    // Paper files and the XML are written before the config is built, because its constructor
    // reads them. The modal hooks are then replaced: the chooser returns chosen_ and fails when it
    // is empty. The dialog runner records the output path and clicks dialogButton_. The question
    // returns answer_, and notices are collected.
    void Make(const std::vector<std::string>& customs, int select)
    {
        for (const auto& name : customs)
            world_.MakePaperFile(name);
        WriteBytes(world_.XmlPath(), world_.XmlWithPapers(customs, select));
        config_ = std::make_unique<CLetterConfig>(world_.Where());
        panel_ = std::make_unique<CPaperPanel>(nullptr, &port_, config_.get());
        panel_->SetFileChooser([this](QWidget*, QString& path) {
            ++chooserRuns_;
            path = chosen_;
            return !chosen_.isEmpty();
        });
        panel_->SetDialogRunner([this](CImportDialog& dialog) {
            dialogPath_ = dialog.OutputPath();
            dialog.Button(dialogButton_)->click();
            return dialog.result();
        });
        panel_->SetQuestion([this](QWidget*, const QString& text) {
            questions_.push_back(text);
            return answer_;
        });
        panel_->SetNotice([this](QWidget*, const QString& text) { notices_.push_back(text); });
        panel_->show();
    }
    // Delivers the port's posted messages, then returns the indices collected and empties the
    // list.
    std::vector<int> Selections()
    {
        QCoreApplication::sendPostedEvents(&port_);
        return std::exchange(selected_, {});
    }
    void ClickAt(QPoint p) { Click(*panel_, p); }

    SettingsWorld world_;
    std::vector<int> selected_;
    // Records the wparam of each paper-selected message as the chosen index and ignores every
    // other message.
    MessagePort port_{[this](std::uint32_t m, WPARAM w, LPARAM) {
        if (m == WM_PAPER_SELECTED)
            selected_.push_back(int(w));
        return LRESULT(0);
    }};
    std::unique_ptr<CLetterConfig> config_;
    std::unique_ptr<CPaperPanel> panel_;
    QString chosen_;
    int chooserRuns_ = 0;
    int dialogButton_ = CImportDialog::kOk;
    std::string dialogPath_;
    bool answer_ = true;
    std::vector<QString> questions_;
    std::vector<QString> notices_;
};

TEST_F(PaperPanelTest, ChoosingAPaper)
{
    Make({}, 0);
    EXPECT_EQ(panel_->size(), QSize(166, 165));
    EXPECT_EQ(panel_->ImportButton()->geometry(), QRect(41, 128, 83, 27));

    // Clicking a cell sends one selection message with its index and makes it current.
    ClickAt(PaperPanelLayout::Cell(4).center());
    EXPECT_EQ(Selections(), std::vector<int>{4});
    EXPECT_EQ(panel_->Selected(), 4);

    ClickAt(PaperPanelLayout::Cell(4).center());   // the current paper again: nothing
    EXPECT_TRUE(Selections().empty());

    // Press on one cell, release on another: nothing but a repaint.
    Press(*panel_, PaperPanelLayout::Cell(1).center());
    // Pressed holds the pressed cell and returns to -1 on release.
    EXPECT_EQ(panel_->Pressed(), 1);
    Release(*panel_, PaperPanelLayout::Cell(2).center());
    EXPECT_EQ(panel_->Pressed(), -1);
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(panel_->Selected(), 4);
}

TEST_F(PaperPanelTest, TooltipsFollowTheHover)
{
    Make({"a.png"}, 0);
    const struct {
        QPoint at;
        const char16_t* text;
    } cases[] = {{PaperPanelLayout::Cell(0).center(), u"空白"}, {PaperPanelLayout::Cell(8).center(), u"表白"},
                 {PaperPanelLayout::Cell(9).center(), u"自选"}, {PaperPanelLayout::DeleteCorner(9).center(), u"删除"},
                 {PaperPanelLayout::Cell(10).center(), u"导入"}, {QPoint(2, 2), u""}};
    // With one custom paper, cell 10 is the import cell. In the margin the tooltip is empty.
    for (const auto& c : cases) {
        Move(*panel_, c.at);
        EXPECT_EQ(panel_->toolTip(), QString::fromUtf16(c.text));
    }
}

TEST_F(PaperPanelTest, DeletingCustomPapers)
{
    // Three custom papers fill cells 9 to 11, and the twelfth paper adds a fourth row, making the
    // panel 203 high.
    Make({"a.png", "b.png", "c.png"}, 11);
    EXPECT_EQ(panel_->size(), QSize(166, 203));

    // Deleting an older paper keeps the current one (its index moves down).
    ClickAt(PaperPanelLayout::DeleteCorner(10).center());
    EXPECT_EQ(Selections(), std::vector<int>{10});
    EXPECT_FALSE(Exists(world_.DataFolder() + "/b.png"));
    // With 11 papers left, the "+" cell fits in the third row again and the panel shrinks to 165.
    EXPECT_EQ(config_->PaperCount(), 11);
    EXPECT_EQ(panel_->size(), QSize(166, 165));

    // Deleting the current, last paper falls back to the new last one.
    ClickAt(PaperPanelLayout::DeleteCorner(10).center());
    EXPECT_EQ(Selections(), std::vector<int>{9});
    EXPECT_EQ(config_->select, 9);
    EXPECT_EQ(FilesIn(world_.DataFolder()), std::vector<std::string>{"a.png"});

    // Press on the corner, release beside it: nothing is deleted.
    Press(*panel_, PaperPanelLayout::DeleteCorner(9).center());
    // The bottom-left pixel of cell 9 lies outside its corner.
    Release(*panel_, PaperPanelLayout::Cell(9).bottomLeft());
    EXPECT_TRUE(Selections().empty());
    EXPECT_EQ(config_->PaperCount(), 10);
}

TEST_F(PaperPanelTest, DeletedFileBehindTheProgramsBackStillPaintsAndDeletes)
{
    Make({"a.png"}, 9);
    std::remove((world_.DataFolder() + "/a.png").c_str());
    (void)panel_->grab();   // paints from the pictures already in memory
    // Deleting still works when the file is already gone: the current paper 9 is removed and the
    // selection falls back to 8.
    ClickAt(PaperPanelLayout::DeleteCorner(9).center());
    EXPECT_EQ(Selections(), std::vector<int>{8});
    EXPECT_EQ(config_->PaperCount(), 9);
}

TEST_F(PaperPanelTest, ImportFromThePlusCellAddsAndSelectsTheNewPaper)
{
    Make({}, 2);
    QImage picture(600, 800, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    chosen_ = QString::fromStdString(world_.Root() + "/photo.png");
    ASSERT_TRUE(picture.save(chosen_));

    // With nine papers, cell 9 is the "+" cell.
    ClickAt(PaperPanelLayout::Cell(9).center());
    // The panel hides before the dialogs and is still hidden afterwards.
    EXPECT_FALSE(panel_->isVisible());   // hidden for the dialogs
    EXPECT_EQ(chooserRuns_, 1);
    EXPECT_EQ(Selections(), std::vector<int>{9});
    ASSERT_EQ(config_->PaperCount(), 10);
    // The new paper is added as the last one, index 9, with the path the dialog wrote.
    EXPECT_EQ(config_->Paper(9)->path, dialogPath_);
    const QImage written(QString::fromStdString(dialogPath_));
    // A 600×800 picture becomes a 560×732 paper, the same paper size the dialog tests check.
    EXPECT_EQ(written.size(), QSize(560, 732));
    EXPECT_EQ(panel_->Layout().ImportCell(), 10);
    EXPECT_TRUE(notices_.empty());
}

TEST_F(PaperPanelTest, CancelledOrRefusedImportsChangeNothing)
{
    Make({}, 3);
    // The file dialog cancelled.
    panel_->RunImport();
    EXPECT_EQ(Selections(), std::vector<int>{3});

    // The import dialog cancelled.
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    chosen_ = QString::fromStdString(world_.Root() + "/photo.png");
    ASSERT_TRUE(picture.save(chosen_));
    dialogButton_ = CImportDialog::kCancel;
    panel_->RunImport();
    EXPECT_EQ(Selections(), std::vector<int>{3});

    // Not a picture: the user is told, nothing is added.
    WriteBytes(chosen_.toStdString(), "no picture");
    dialogPath_.clear();
    panel_->RunImport();
    EXPECT_EQ(Selections(), std::vector<int>{3});
    EXPECT_TRUE(dialogPath_.empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_TRUE(notices_[0].contains(QStringLiteral("无法读取")));

    // None of the three imports added a paper or left a file.
    EXPECT_EQ(config_->PaperCount(), 9);
    EXPECT_TRUE(FilesIn(world_.DataFolder()).empty());
}

TEST_F(PaperPanelTest, FullCatalogueAsksBeforePushingOutTheOldest)
{
    std::vector<std::string> names;
    for (int i = 1; i <= 7; ++i)
        names.push_back("old" + std::to_string(i) + ".png");
    // Nine built-in papers and seven custom ones make sixteen, which fills every cell.
    Make(names, 12);
    QImage picture(100, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    chosen_ = QString::fromStdString(world_.Root() + "/photo.png");
    ASSERT_TRUE(picture.save(chosen_));

    // Refusing stops the import before the file chooser runs. The question names the custom count,
    // 7, and the current index 12 is sent again.
    answer_ = false;
    panel_->ImportButton()->click();
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(questions_[0].contains(QStringLiteral("7")));
    EXPECT_EQ(chooserRuns_, 0);
    EXPECT_EQ(Selections(), std::vector<int>{12});
    EXPECT_EQ(config_->PaperCount(), 16);

    // Agreeing removes the oldest custom file and adds the new paper last, at 15, and selects it.
    // The count stays 16.
    answer_ = true;
    panel_->ImportButton()->click();
    EXPECT_EQ(Selections(), std::vector<int>{15});
    EXPECT_EQ(config_->PaperCount(), 16);
    EXPECT_FALSE(Exists(world_.DataFolder() + "/old1.png"));
    EXPECT_EQ(config_->Paper(15)->path, dialogPath_);
}

} // namespace
} // namespace qn::test
