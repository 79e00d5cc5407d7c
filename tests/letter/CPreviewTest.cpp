// The letter preview on the real widget (offscreen): hover tools, copy, save,
// the caret it draws itself, and the picture it shows versus the one it outputs.
#include "host/Log.h"
#include "host/ReportWork.h"
#include "letter/CPreview.h"
#include "letter/InkBrush.h"
#include "paper/CLetterConfig.h"
#include "support/IsolatedHome.h"
#include "support/ScopedEnv.h"
#include "share/CShareIcon.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/TransientNote.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace qn {
namespace {

// The logo's place on the 560 x 732 letter covers x 33 to 205 and y 680 to 705 inclusive, the only
// pixels where the copied letter may differ from the same letter composed without a logo.
constexpr QRect kLogoRect{33, 680, 173, 26};

// Builds a test character of three parallel slanted strokes of 15 points each, all with time 2.
// With shift 0, x runs from 120 to 470 in steps of 25, and stroke s starts at y 160 + 110 s and
// drops 4 per point, so stroke 2 ends at (470, 436). The shift moves the whole character right, so
// Character(0) and Character(40) are different characters.
InkStrokeList Character(int shift)
{
    InkStrokeList strokes;
    for (int s = 0; s < 3; ++s) {
        InkStroke stroke;
        for (int i = 0; i < 15; ++i)
            stroke.push_back({120 + 25 * i + shift, 160 + 110 * s + 4 * i, 2});
        strokes.push_back(stroke);
    }
    return strokes;
}

// Fixture with a real CPreview window over a config whose executable path lies inside an isolated
// home. The preview is shown at (200, 200), and the test waits until it is exposed, because hover
// and leave handling work with the real cursor position on screen.
class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
        where.executablePath = home_.FilePath("bin/Quillnote").toStdString();
        config_ = std::make_unique<CLetterConfig>(where);
        preview_ = std::make_unique<CPreview>(nullptr, config_.get());
        preview_->move(200, 200);
        preview_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preview_.get()));
    }

    // Moves the system cursor as well as sending the move event, so code that asks QCursor for the
    // position agrees with the event.
    void MoveOver(QPoint p)
    {
        QCursor::setPos(preview_->mapToGlobal(p));
        QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(preview_->mapToGlobal(p)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(preview_.get(), &move);
    }

    // The system's leave notification; the cursor is at `p` (preview coordinates).
    void LeaveWithCursorAt(QPoint p)
    {
        QCursor::setPos(preview_->mapToGlobal(p));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(preview_.get(), &leave);
    }

    // The paper picture the preview composes from, index 1 when the cells run horizontally and 0
    // otherwise; tests compare the preview against InkBrush::ComposeLetter of this picture.
    QImage Paper() const { return config_->CurrentPaper()->Picture(preview_->Cells().Horizontal() ? 1 : 0); }

    test::IsolatedHome home_;
    std::unique_ptr<CLetterConfig> config_;
    std::unique_ptr<CPreview> preview_;
};

TEST_F(PreviewTest, ToolsAppearOnHoverAtTheirPlacesAndLeaveHidesThem)
{
    EXPECT_FALSE(preview_->ToolsVisible());

    MoveOver({100, 100});
    ASSERT_TRUE(preview_->ToolsShown());
    // Each tool is 52 x 24 and ends 17 pixels above the bottom of the 280 x 365 preview. rightGap
    // is the distance from the tool's right edge to the preview's right edge, so the copy button
    // ends at x 200, the save button at 259 and the share icon at 141.
    const struct {
        QWidget* tool;
        int rightGap;
    } tools[] = {{preview_->CopyButton(), 80}, {preview_->SaveButton(), 21}, {preview_->ShareIcon(), 139}};
    for (const auto& t : tools) {
        EXPECT_TRUE(t.tool->isVisible());
        EXPECT_EQ(t.tool->size(), QSize(52, 24));
        EXPECT_EQ(t.tool->geometry().right() + 1, 280 - t.rightGap);
        EXPECT_EQ(t.tool->geometry().bottom() + 1, 365 - 17);
    }

    // Onto a tool: the cursor is still over the preview, the tools stay.
    LeaveWithCursorAt(preview_->CopyButton()->geometry().center());
    EXPECT_TRUE(preview_->ToolsVisible());

    // A leave with the cursor truly outside hides the tools and clears the shown state; the next
    // move over the preview brings them back.
    LeaveWithCursorAt({300, 100});
    EXPECT_FALSE(preview_->ToolsVisible());
    EXPECT_FALSE(preview_->ToolsShown());
    MoveOver({100, 100});
    EXPECT_TRUE(preview_->ToolsVisible());
}

TEST_F(PreviewTest, AfterCopyToolsComeBackOnlyAfterLeavingAndReturning)
{
    MoveOver({100, 100});
    QTest::mouseClick(preview_->CopyButton(), Qt::LeftButton);
    // A copy hides the tools at once.
    EXPECT_FALSE(preview_->ToolsVisible());
    LeaveWithCursorAt({100, 100});   // a leave notification with the cursor still inside
    // Moving inside after that leave-with-cursor-inside still shows nothing; only a leave with the
    // cursor outside, at x -5, followed by a return brings the tools back.
    MoveOver({120, 100});
    EXPECT_FALSE(preview_->ToolsVisible());
    LeaveWithCursorAt({-5, 100});
    MoveOver({100, 100});
    EXPECT_TRUE(preview_->ToolsVisible());
}

TEST_F(PreviewTest, AfterSaveToolsComeBackWithTheNextMove)
{
    int dialogs = 0;
    // The stub stands in for the file dialog: it checks the owner and the proposed file name
    // pattern, and its empty return makes the save act as cancelled.
    preview_->SetSaveDialog([&](QWidget* owner, const QString& name) {
        ++dialogs;
        EXPECT_EQ(owner, preview_.get());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vantor_Quill_Note_[0-9]+\\.png$")).match(name).hasMatch())
            << name.toStdString();
        return QString();   // cancelled
    });
    MoveOver({100, 100});
    QTest::mouseClick(preview_->SaveButton(), Qt::LeftButton);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(preview_->ToolsVisible());
    // Unlike after a copy, a leave with the cursor still inside is enough here, and the next move
    // shows the tools again.
    LeaveWithCursorAt({100, 100});
    MoveOver({110, 100});
    EXPECT_TRUE(preview_->ToolsVisible());
}

// The program's own save dialog opens in the user's picture folder, else in the
// home folder, never in the folder the program was started from.
TEST_F(PreviewTest, SaveDialogOpensInThePictureFolder)
{
    const QString home = home_.FilePath("user");
    QDir().mkpath(home);
    // HOME points into the isolated home for the whole loop, so the dialog's folder is derived
    // from a directory the test controls.
    test::ScopedEnv homeEnv("HOME", home.toStdString());
    struct Row {
        const char* name;
        bool picturesExist;
        QString expected;
    };
    // The rows run in order: the first has no Pictures folder, and the second creates one, so the
    // second row depends on running after the first.
    const Row rows[] = {{"no Pictures", false, home}, {"Pictures exists", true, home + "/Pictures"}};
    for (const Row& r : rows) {
        if (r.picturesExist)
            QDir().mkpath(home + "/Pictures");
        // A fresh preview with no SetSaveDialog stub, so the click opens the real QFileDialog.
        preview_ = std::make_unique<CPreview>(nullptr, config_.get());  // with the real dialog
        preview_->move(200, 200);
        preview_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preview_.get()));
        MoveOver({100, 100});
        QString opened;
        // The click blocks inside the modal dialog's event loop. This timer fires every 20 ms
        // inside that loop, reads the directory of the active QFileDialog and rejects the dialog
        // so the click can return. If no dialog appears, opened stays empty and the comparison
        // below fails.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                opened = dialog->directory().absolutePath();
                dialog->reject();
            }
        });
        poll.start(20);
        QTest::mouseClick(preview_->SaveButton(), Qt::LeftButton);
        poll.stop();
        // Canonical paths on both sides make symbolic links in the temporary home compare equal.
        EXPECT_EQ(QFileInfo(opened).canonicalFilePath().toStdString(), QFileInfo(r.expected).canonicalFilePath().toStdString())
            << r.name;
    }
}

TEST_F(PreviewTest, CopyPutsTheLetterWithTheLogoOnTheClipboard)
{
    // The first pass runs with an empty letter, then the second pass adds two characters to the
    // same preview, so it builds on the state the first pass left.
    for (bool withCharacters : {false, true}) {
        SCOPED_TRACE(withCharacters ? "two characters" : "empty letter");
        if (withCharacters) {
            preview_->Add(Character(0));
            preview_->Add(Character(40));
        }
        MoveOver({100, 100});
        QTest::mouseClick(preview_->CopyButton(), Qt::LeftButton);
        // The clipboard holds the full 560 x 732 letter, not the 280 x 365 picture on screen;
        // converting both sides to RGB32 makes the comparison ignore differences in alpha format.
        const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(copied.size(), QSize(560, 732));
        EXPECT_EQ(copied, preview_->LetterPicture().convertToFormat(QImage::Format_RGB32));

        // Without the logo the picture differs exactly inside the logo's rectangle.
        const QImage plain = InkBrush::ComposeLetter(Paper(), preview_->Cells(), nullptr).convertToFormat(QImage::Format_RGB32);
        // Counts differing pixels inside and outside the logo rectangle. More than 200 inside
        // shows the logo was drawn, and none outside shows nothing else changed.
        int inside = 0, outside = 0;
        for (int y = 0; y < 732; ++y)
            for (int x = 0; x < 560; ++x)
                if (copied.pixel(x, y) != plain.pixel(x, y))
                    ++(kLogoRect.contains(x, y) ? inside : outside);
        EXPECT_GT(inside, 200);
        EXPECT_EQ(outside, 0);
        EXPECT_TRUE(preview_->Note().Shown()) << "the copy is confirmed";
        EXPECT_EQ(preview_->Note().Text(), QStringLiteral("信笺已复制，可以粘贴了"));
        // Leaving with the cursor outside brings back the tools, which a copy hides until the
        // cursor leaves and returns, so the next pass can click Copy again.
        LeaveWithCursorAt({-5, -5});
    }
}

TEST_F(PreviewTest, SaveWritesPngWhateverTheNameSays)
{
    preview_->Add(Character(0));
    QTemporaryDir out;
    QFile old(out.filePath("old.png"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // The save must replace this 2,000,000 byte file; the size check below fails if the new PNG is
    // written over it without truncating it.
    old.write(QByteArray(2'000'000, 'x'));   // a larger file to be replaced
    old.close();
    // The names carry a jpg, png, bmp or no extension, and the last name is the existing large
    // file; each one must come out as a PNG.
    for (const char* name : {"letter.jpg", "letter.png", "letter", "letter.bmp", "old.png"}) {
        SCOPED_TRACE(name);
        const QString path = out.filePath(QString::fromLatin1(name));
        preview_->SetSaveDialog([&](QWidget*, const QString&) { return path; });
        preview_->OnSave();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The first 8 bytes must be the PNG signature whatever the extension says.
        EXPECT_EQ(file.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
        EXPECT_LT(file.size(), 2'000'000);
        file.close();
        QImageReader reader(path);
        // The reader decides the format from the content, not the extension, so letter.jpg must
        // still be read as png.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray("png"));
        const QImage saved = reader.read();
        ASSERT_EQ(saved.size(), QSize(560, 732));
        // The saved letter has no alpha channel and, after conversion, matches LetterPicture pixel
        // for pixel.
        EXPECT_FALSE(saved.hasAlphaChannel());
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32),
                  preview_->LetterPicture().convertToFormat(QImage::Format_RGB32));
        EXPECT_EQ(preview_->Note().Text(), QStringLiteral("信笺已保存"));
        EXPECT_TRUE(preview_->Note().Shown());
    }
}

TEST_F(PreviewTest, CancelledOrFailedSaveWritesNothingButIsRecorded)
{
    QTemporaryDir out;
    // Usage events are appended to this statistics file, so its growth shows the cancel was
    // recorded.
    const std::string stats = StatFilePath(L"Quillnote");
    const qint64 before = QFileInfo(QString::fromStdString(stats)).size();
    preview_->SetSaveDialog([](QWidget*, const QString&) { return QString(); });
    preview_->OnSave();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    EXPECT_GT(QFileInfo(QString::fromStdString(stats)).size(), before);
    EXPECT_FALSE(preview_->Note().Shown()) << "a cancel needs no word";

    // A path inside a folder that does not exist makes the write fail; unlike a cancel, a failure
    // shows a note.
    preview_->SetSaveDialog([&](QWidget*, const QString&) { return out.filePath("missing/folder/letter.png"); });
    preview_->OnSave();
    EXPECT_TRUE(preview_->Note().Shown());
    EXPECT_EQ(preview_->Note().Text(), QStringLiteral("信笺没有保存成功"));

    std::vector<std::wstring> lines;
    // Captures log lines so the direct WritePng call can be checked for a line mentioning Save;
    // the observer is reset right after the call.
    SetLogObserverForTesting([&](int, const std::wstring&, const std::wstring& text) { lines.push_back(text); });
    EXPECT_FALSE(preview_->WritePng(out.filePath("missing/folder/letter.png")));
    SetLogObserverForTesting({});
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(L"Save"), std::wstring::npos);
}

TEST_F(PreviewTest, ShowsTheLetterWithoutLogoAndItsCaret)
{
    preview_->Add(Character(0));
    // Waits up to 5 s for the blinking caret to be on, so the grab contains it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_->CaretOn(); }, 5000));
    const QImage shown = preview_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(280, 365));
    // The expected screen picture is the letter without logo, smoothly scaled to the 280 x 365
    // widget.
    const QImage expected = InkBrush::ComposeLetter(Paper(), preview_->Cells(), nullptr)
                                .scaled(280, 365, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                .convertToFormat(QImage::Format_RGB32);
    const QRect caret = preview_->CaretRect();
    int differentOutsideCaret = 0;
    for (int y = 0; y < 365; ++y)
        for (int x = 0; x < 280; ++x) {
            // Inside the caret rectangle, the shown pixel must be the inverse of the expected one
            // with alpha forced to 255; everywhere else it must equal the expected picture
            // exactly.
            const QRgb want = caret.contains(x, y) ? (~expected.pixel(x, y) | 0xff000000u) : expected.pixel(x, y);
            if (!caret.contains(x, y) && shown.pixel(x, y) != want)
                ++differentOutsideCaret;
            if (caret.contains(x, y)) {
                EXPECT_EQ(shown.pixel(x, y), want) << x << "," << y;
            }
        }
    EXPECT_EQ(differentOutsideCaret, 0);
}

TEST_F(PreviewTest, CaretFollowsTheCursorAndBlinks)
{
    // Cell 0 of a horizontal letter on a 560 x 732 paper: (90, 74), 48 high.
    EXPECT_EQ(preview_->CaretRect(), QRect(45, 36, 1, 23));
    // Paper-to-screen scaling truncates: 74 / 732 x 365 = 36.9 gives y 36, and 48 x 365 / 732 =
    // 23.9 gives the height 23. After one character the caret moves to cell 1 at paper x 138,
    // which is 69 on screen.
    preview_->Add(Character(0));
    EXPECT_EQ(preview_->CaretRect(), preview_->Cells().CaretRect());
    EXPECT_EQ(preview_->CaretRect().topLeft(), QPoint(int(138 / 560.f * 280), 36));
    // A line break returns the caret to x 45 and moves it down to paper y 140, which is 69 on
    // screen.
    preview_->LineBreak();
    EXPECT_EQ(preview_->CaretRect().topLeft(), QPoint(45, int(140 / 732.f * 365)));
    // In the vertical direction the caret is one pixel high instead of one pixel wide.
    preview_->SetDirection(false, false);
    EXPECT_EQ(preview_->CaretRect(), preview_->Cells().CaretRect());
    EXPECT_EQ(preview_->CaretRect().height(), 1);

    // The blink period is the platform's cursor flash time. The caret must toggle away from its
    // current state and back again, each change within four flash times.
    ASSERT_GT(QApplication::cursorFlashTime(), 0);
    const bool first = preview_->CaretOn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_->CaretOn() != first; }, 4 * QApplication::cursorFlashTime()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview_->CaretOn() == first; }, 4 * QApplication::cursorFlashTime()));
}

TEST_F(PreviewTest, WithoutX11CopyAndSendOnlyCopies)
{
    std::vector<std::wstring> lines;
    SetLogObserverForTesting([&](int, const std::wstring&, const std::wstring& text) { lines.push_back(text); });
    QGuiApplication::clipboard()->clear();
    // Under the offscreen platform there is no X11, so CopyAndSend reports NotX11 but still puts
    // the 560 x 732 letter on the clipboard and logs exactly one line saying so.
    EXPECT_EQ(preview_->CopyAndSend(), PasteSender::Result::NotX11);
    SetLogObserverForTesting({});
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(560, 732));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"not X11"), std::wstring::npos);
    EXPECT_EQ(preview_->KeepClipboardAfterExit(), ClipboardKeeper::Result::NotX11);
}

} // namespace
} // namespace qn
