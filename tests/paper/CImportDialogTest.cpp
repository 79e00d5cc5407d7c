// The import dialog and its view: layout, the zoom controls talking to each
// other, the grid choice, and what OK, cancel and a failing disk leave behind.
#include "PaperTestSupport.h"
#include "support/MouseInput.h"

#include "paper/ui/CImportDialog.h"
#include "paper/ui/CImportStage.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CTrackbarEx.h"

#include <gtest/gtest.h>

#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <sys/resource.h>

namespace qn::test {
namespace {

class ImportDialogTest : public testing::Test {
protected:
    std::unique_ptr<CImportDialog> Open(const QImage& picture, bool horizontal = true)
    {
        const QString path = QString::fromStdString(world_.Root() + "/source.png");
        picture.save(path);
        auto dialog = std::make_unique<CImportDialog>(nullptr, ImportPicture::Load(path), world_.DataFolder(),
                                                      horizontal);
        dialog->SetNotice([this](QWidget*, const QString& text) { notices_.push_back(text); });
        return dialog;
    }
    static QImage Filled(int w, int h, QColor colour, QImage::Format format = QImage::Format_RGB32)
    {
        QImage image(w, h, format);
        image.fill(colour);
        return image;
    }
    // Sends one wheel event to the widget's centre and delivers it at once. A delta of 120 is one
    // standard notch, so 240 is two.
    static void Wheel(QWidget& w, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at(w.width() / 2.0, w.height() / 2.0);
        QWheelEvent e(at, w.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&w, &e);
    }
    // Delivers posted events, first those for the dialog and then the rest, before a test reads
    // the zoom or the slider.
    static void Settle(CImportDialog& dialog) { QCoreApplication::sendPostedEvents(&dialog); QCoreApplication::sendPostedEvents(); }

    // A fresh world for each test, so each dialog writes into an empty data folder.
    SettingsWorld world_;
    // Collects the text of every notice the dialog raises, so tests can count them instead of
    // seeing a message box.
    std::vector<QString> notices_;
};

TEST_F(ImportDialogTest, Layout)
{
    auto dialog = Open(Filled(100, 100, Qt::red));
    // The dialog has a fixed 358×519 size, whatever the picture's size.
    EXPECT_EQ(dialog->size(), QSize(358, 519));
    EXPECT_EQ(dialog->HeaderRect(), QRect(0, 0, 358, 34));
    EXPECT_EQ(dialog->Stage()->geometry(), QRect(40, 49, 280, 365));
    EXPECT_EQ(dialog->Button(CImportDialog::kClose)->geometry(), QRect(327, 4, 26, 24));
    EXPECT_EQ(dialog->Button(CImportDialog::kReset)->geometry(), QRect(25, 473, 70, 27));
    EXPECT_EQ(dialog->Button(CImportDialog::kCancel)->geometry(), QRect(263, 473, 70, 27));
    EXPECT_EQ(dialog->Button(CImportDialog::kOk)->geometry(), QRect(184, 473, 70, 27));
    QRadioButton* horizontal = dialog->Radio(CImportDialog::kHorizontalRadio);
    QRadioButton* vertical = dialog->Radio(CImportDialog::kVerticalRadio);
    // The horizontal radio sits 20 pixels above the top of the button row at 473, level with the
    // Reset button's left edge.
    EXPECT_EQ(horizontal->pos(), QPoint(25, 473 - horizontal->height() - 20));
    // The vertical radio starts 8 pixels past the horizontal radio's right edge: 25 + width + 8 =
    // 33 + width.
    EXPECT_EQ(vertical->pos(), QPoint(33 + horizontal->width(), horizontal->y()));
    // The trackbar's x is the dialog width less 121 and the same 25-pixel margin: 358 - 121 - 25 =
    // 212.
    EXPECT_EQ(dialog->Trackbar()->x(), 358 - 121 - 25);
    EXPECT_EQ(dialog->Trackbar()->geometry().center().y(), horizontal->geometry().center().y());
    EXPECT_EQ(dialog->Button(CImportDialog::kClose)->toolTip(), QStringLiteral("关闭"));

    // The output path is the data folder followed by a slash, exactly seventeen digits and ".png".
    // The anchored pattern refuses anything longer or shorter.
    const std::string name = dialog->OutputPath().substr(world_.DataFolder().size());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/\\d{17}\\.png$")).match(QString::fromStdString(name)).hasMatch())
        << name;
}

TEST_F(ImportDialogTest, WheelSliderAndResetMoveTogether)
{
    auto dialog = Open(Filled(280, 365, Qt::red));
    CImportStage& stage = *dialog->Stage();
    CTrackbarEx& slider = *dialog->Trackbar();

    // One notch up moves the zoom from 100 to 105, and the slider follows.
    Wheel(stage, 120);
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 105);
    EXPECT_FLOAT_EQ(slider.Position(), 105);
    // With Shift held, each notch moves by 1, so two notches down give 105 - 2 = 103.
    Wheel(stage, -240, Qt::ShiftModifier);
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 103);
    EXPECT_FLOAT_EQ(slider.Position(), 103);

    // The trackbar's plus button steps by 5: 103 + 5 = 108.
    slider.OnButton(CTrackbarEx::kPlusId, false);
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 108);
    // A slider position reaches the stage as its zoom, and here the offset reads (0, 0).
    slider.SetPosition(200);
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 200);
    EXPECT_EQ(stage.Placement().Offset(), QPoint(0, 0));
    // Three more notches leave the zoom at 200, so 200 is the upper bound.
    for (int i = 0; i < 3; ++i)
        Wheel(stage, 120);
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 200);

    // Dragging by 10 view pixels moves the picture 20 paper pixels.
    Press(stage, {100, 100});
    // The left button is held during the move, which goes 10 right and 5 up. The view shows paper
    // at half scale, so the offset changes by (20, -10).
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 95), QPointF(), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&stage, &move);
    Release(stage, {110, 95});
    EXPECT_EQ(stage.Placement().Offset(), QPoint(20, -10));

    // Reset restores the zoom, the offset and the slider together, and undoes both the zoom and
    // the drag.
    dialog->Button(CImportDialog::kReset)->click();
    Settle(*dialog);
    EXPECT_EQ(stage.Placement().Zoom(), 100);
    EXPECT_EQ(stage.Placement().Offset(), QPoint(140, 182));
    EXPECT_FLOAT_EQ(slider.Position(), 100);
}

TEST_F(ImportDialogTest, RadiosChooseTheGridDrawnAtHalfScale)
{
    // Passing false opens the dialog with the vertical grid chosen.
    auto dialog = Open(Filled(10, 10, Qt::white), false);
    CImportStage& stage = *dialog->Stage();
    EXPECT_TRUE(stage.VerticalGrid());
    EXPECT_TRUE(dialog->Radio(CImportDialog::kVerticalRadio)->isChecked());
    // Clicking the radio switches the stage's grid at once, without settling posted events.
    dialog->Radio(CImportDialog::kHorizontalRadio)->click();
    EXPECT_FALSE(stage.VerticalGrid());

    // The first horizontal cell's outline in grid grey, every coordinate halved.
    const CellRect first = stage.Cells(false)[0];
    const QImage shot = stage.grab().toImage();
    // A pixel on the left edge and one on the bottom edge are the grid grey. A pixel 5 pixels
    // inside the outline shows the white picture.
    EXPECT_EQ(shot.pixelColor(first.left >> 1, (first.top >> 1) + 3), QColor(217, 217, 217));
    EXPECT_EQ(shot.pixelColor((first.left >> 1) + 3, first.bottom >> 1), QColor(217, 217, 217));
    EXPECT_EQ(shot.pixelColor((first.left >> 1) + 5, (first.top >> 1) + 5), QColor(Qt::white));
}

TEST_F(ImportDialogTest, ViewShowsThePictureAtHalfScale)
{
    auto dialog = Open(Filled(280, 365, Qt::blue));
    const QImage shot = dialog->Stage()->grab().toImage();
    // At zoom 100 the picture covers (70, 91) to (210, 273) of the view.
    EXPECT_EQ(shot.pixelColor(72, 140), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(208, 140), QColor(Qt::blue));
    EXPECT_EQ(shot.pixelColor(68, 140), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(212, 140), QColor(Qt::white));
}

TEST_F(ImportDialogTest, OkWritesThePaperAndEndsWithOne)
{
    const struct {
        const char* name;
        QImage::Format format;
        QColor lastRows;
    } cases[] = {
        {"opaque: uncovered rows are white", QImage::Format_RGB32, Qt::white},
        {"transparent: uncovered rows stay transparent", QImage::Format_ARGB32, QColor(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 560×730 picture starts at offset (0, 0), with its anchor at half its size: (280,
        // 365).
        auto dialog = Open(Filled(560, 730, QColor(200, 30, 30), c.format));
        EXPECT_EQ(dialog->Stage()->Placement().Offset(), QPoint(0, 0));
        EXPECT_EQ(dialog->Stage()->Placement().Anchor(), QPoint(280, 365));
        dialog->Button(CImportDialog::kOk)->click();
        EXPECT_EQ(dialog->result(), 1);
        const QImage paper(QString::fromStdString(dialog->OutputPath()));
        // The paper is 560×732, two rows taller than the picture, so rows 730 and 731 are not
        // covered by it.
        ASSERT_EQ(paper.size(), QSize(560, 732));
        // The written paper has an alpha channel only when the source picture had one.
        EXPECT_EQ(paper.hasAlphaChannel(), c.format == QImage::Format_ARGB32);
        EXPECT_EQ(paper.pixelColor(0, 0), QColor(200, 30, 30));
        EXPECT_EQ(paper.pixelColor(559, 729), QColor(200, 30, 30));
        // The colours are compared as rgba, so the transparent case must match in alpha as well.
        EXPECT_EQ(paper.pixelColor(0, 730).rgba(), c.lastRows.rgba());
        EXPECT_EQ(paper.pixelColor(300, 731).rgba(), c.lastRows.rgba());
        // Each case removes its file, so the data folder is left as it was.
        std::remove(dialog->OutputPath().c_str());
    }
    // Neither successful write raised a notice.
    EXPECT_TRUE(notices_.empty());
}

TEST_F(ImportDialogTest, CancelAndCloseWriteNothing)
{
    for (int id : {int(CImportDialog::kCancel), int(CImportDialog::kClose)}) {
        auto dialog = Open(Filled(100, 100, Qt::red));
        dialog->Button(id)->click();
        // Both Cancel and Close end the dialog with result 2, not OK's 1.
        EXPECT_EQ(dialog->result(), 2) << id;
    }
    // After both dialogs, the data folder holds no file at all.
    EXPECT_TRUE(FilesIn(world_.DataFolder()).empty());
}

TEST_F(ImportDialogTest, FailedWriteSaysSoAndLeavesNothing)
{
    const struct {
        const char* name;
        std::function<void()> fail;
        std::function<void()> heal;
    } cases[] = {
        {"disk full: the file may not grow",
         [] {
             // This lowers the soft file-size limit to 200 bytes and keeps the hard limit
             // unlimited, so the heal step can raise it again.
             const rlimit small{200, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [] {
             const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &none);
         }},
        {"data folder gone", [this] { ::rename(world_.DataFolder().c_str(), (world_.Root() + "/away").c_str()); },
         [this] { ::rename((world_.Root() + "/away").c_str(), world_.DataFolder().c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notices_.clear();
        auto dialog = Open(Filled(300, 300, Qt::red));
        c.fail();
        dialog->Button(CImportDialog::kOk)->click();
        // Heal runs before any ASSERT, because a failed ASSERT ends the test and would leave the
        // limit or the rename in place.
        c.heal();
        EXPECT_NE(dialog->result(), 1);   // still open: the user may cancel or try again
        // Each failure raises exactly one notice.
        ASSERT_EQ(notices_.size(), 1u);
        EXPECT_TRUE(notices_[0].contains(QStringLiteral("无法保存")));
        // A failed write leaves no partial file behind.
        EXPECT_TRUE(FilesIn(world_.DataFolder()).empty());
    }
}

} // namespace
} // namespace qn::test
