// The windows of sharing on real widgets (offscreen): the share menu's layout,
// hover and clicks, the preview's share icon, menu and share command, the
// upload dialog's results and drag, and the WeChat dialog's code (read back
// with zbarimg).
#include "letter/CPreview.h"
#include "link/qr/CQrEncoder.h"
#include "paper/CLetterConfig.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"
#include "share/CShareIcon.h"
#include "share/CShareMenu.h"
#include "share/CUploadDialog.h"
#include "share/CWeixinDialog.h"
#include "share/PictureUploader.h"
#include "platform/MessageRegistry.h"
#include "support/MouseInput.h"
#include "support/PostedMessages.h"
#include "support/RunTool.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CLoading.h"

#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace qn {
namespace {

// Drives the share windows as real offscreen widgets and checks them against fixed pixel geometry.
// The share menu is first tested alone: its row layout, hit testing, frame drawing, and how hover,
// press, release and leave become messages posted to an owner port. The PreviewShare fixture then
// builds a preview over a temporary home, so the share icon, the menu and the upload path run
// together through the preview's own port, with posted messages delivered by hand. The upload
// dialog and the WeChat dialog are checked for placement, drag and the results their exec returns.
// The WeChat code is also read back with zbarimg when that tool is found.
TEST(ShareMenu, LaysOutItsRowsAsTheTargetsAsk)
{
    // Built with no parent and no message port, since only layout and hit testing are under test
    // here.
    CShareMenu menu(nullptr, nullptr);
    const auto& items = menu.Items();
    ASSERT_EQ(items.size(), 3u);
    // The expectations assume the menu measures its text with this same 12-pixel SimSun font;
    // taking height and advance from QFontMetrics keeps them right even when the system
    // substitutes another face.
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    int widest = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // Rows are 24 pixels tall below a 1-pixel border: row 0 starts at y=1, row 1 at 25, row 2
        // at 49.
        const int top = 1 + 24 * int(i);
        EXPECT_EQ(items[i].icon.size(), QSize(16, 16));
        EXPECT_EQ(items[i].iconPos, QPoint(7, top + 4));
        // Text starts at x=28 and is centred in its row, e.g. a 16-pixel-high font in row 1 gives
        // y = 25 + (24-16)/2 = 29; the icon sits 4 pixels down at x=7.
        EXPECT_EQ(items[i].textPos, QPoint(28, top + (24 - metrics.height()) / 2));
        // The width follows the widest label: 28 pixels before the text plus 9 after it.
        widest = std::max(widest, 28 + metrics.horizontalAdvance(items[i].text) + 9);
    }
    EXPECT_EQ(items[0].id, 178);
    EXPECT_EQ(items[1].id, 179);
    EXPECT_EQ(items[2].id, 181);
    // Height is the 1-pixel top border, three 24-pixel rows and 3 pixels below: 1 + 72 + 3 = 76.
    EXPECT_EQ(menu.size(), QSize(widest, 1 + 3 * 24 + 3));
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].row, QRect(QPoint(1, 1 + 24 * int(i)), QPoint(widest - 2, 24 + 24 * int(i))));

    // Probes at the edges: y=24 is still row 0 and y=25 starts row 1; x=0, x=widest-1, y=0 and
    // y=73 (past row 2's bottom at 72) all fall on the border and give -1.
    const struct {
        QPoint at;
        int row;
    } hits[] = {{{1, 1}, 0}, {{50, 24}, 0}, {{50, 25}, 1}, {{widest - 2, 60}, 2}, {{0, 10}, -1},
                {{widest - 1, 10}, -1}, {{40, 73}, -1}, {{40, 0}, -1}};
    for (const auto& h : hits)
        EXPECT_EQ(menu.HitTest(h.at), h.row) << h.at.x() << "," << h.at.y();
}

TEST(ShareMenu, DrawsTheFrameUnstretchedAtItsSizeAndKeepsCornersWhenStretched)
{
    // White inside, with a red top-left and a blue bottom-right pixel, so the test can see where
    // the frame's corners land.
    QImage frame(85, 52, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    frame.setPixel(0, 0, qRgb(255, 0, 0));
    frame.setPixel(84, 51, qRgb(0, 0, 255));
    // First drawn at the frame's own 85x52, then stretched to 97x76; either way the corner pixels
    // must stay on the corners and the centre must come from the white interior.
    for (QSize target : {QSize(85, 52), QSize(97, 76)}) {
        QImage out(target, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        CShareMenu::DrawFrame(p, frame, out.rect());
        p.end();
        EXPECT_EQ(out.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(out.pixel(target.width() - 1, target.height() - 1), qRgb(0, 0, 255));
        EXPECT_EQ(out.pixel(target.width() / 2, target.height() / 2), qRgb(255, 255, 255));
    }
}

TEST(ShareMenu, HoverHighlightsAndClicksPickOrLeaveAsTheyShould)
{
    // Records what the menu posts to owner.port; each Take below sees only the messages that
    // arrived since the previous one.
    test::PostedMessages owner;
    CShareMenu menu(nullptr, &owner.port);
    menu.show();
    const QRect row1 = menu.Items()[1].row;
    // Hovering row 1 must paint the highlight colour near that row's right edge, and not in row 0.
    test::Move(menu, row1.center());
    EXPECT_EQ(menu.Hovered(), 1);
    const QImage picture = menu.Render();
    EXPECT_EQ(QColor(picture.pixel(row1.right() - 2, row1.center().y())), QColor(208, 234, 255));
    EXPECT_NE(QColor(picture.pixel(menu.Items()[0].row.right() - 2, 12)), QColor(208, 234, 255));

    // Released over the border: nothing happens.
    test::Press(menu, {0, 30});
    // x=0 is the border column, where HitTest gives -1, so neither press nor release selects a
    // row.
    test::Release(menu, {0, 30});
    EXPECT_TRUE(menu.isVisible());
    EXPECT_TRUE(owner.Take().empty());

    // A press over a row marks it pressed; a release over the same row picks it, hides the menu
    // and resets hover and pressed to -1.
    test::Press(menu, row1.center());
    EXPECT_EQ(menu.Pressed(), 1);
    test::Release(menu, row1.center());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(menu.Hovered(), -1);
    EXPECT_EQ(menu.Pressed(), -1);
    test::Leave(menu);   // the leave that hiding brings counts no more
    // Only the pick arrives: the leave that follows hiding posts no UM_SHARE_MENU_LEFT.
    EXPECT_EQ(owner.Take(), std::vector<std::uint32_t>{UM_SHARE_MENU_PICK});

    menu.show();
    test::Move(menu, menu.Items()[0].row.center());
    // Leaving a shown menu after hovering a row hides it and posts the leave message instead of a
    // pick.
    test::Leave(menu);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(owner.Take(), std::vector<std::uint32_t>{UM_SHARE_MENU_LEFT});
}

// Each test gets a shown preview whose configuration locations are resolved under a temporary home
// directory.
class PreviewShare : public ::testing::Test {
protected:
    void SetUp() override
    {
        relay::RelayLog::SetQuiet(true);
        ASSERT_TRUE(home_.isValid());
        // Set before DefaultLocations is called, so any locations it takes from the XDG variables
        // point inside home_.
        qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home_.filePath("config").toUtf8());
        CLetterConfig::Locations where = CLetterConfig::DefaultLocations();
        where.executablePath = home_.filePath("bin/Quillnote").toStdString();
        config_ = std::make_unique<CLetterConfig>(where);
        preview_ = std::make_unique<CPreview>(nullptr, config_.get());
        // Placed at (200, 300) and waited on until exposed, since the tests map positions to the
        // screen and move the cursor over it.
        preview_->move(200, 300);
        preview_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preview_.get()));
    }
    void TearDown() override
    {
        // The preview goes first, while the configuration it was handed still exists.
        preview_.reset();
        relay::RelayLog::SetQuiet(false);
    }
    // The preview posts its own messages to its port; Deliver runs them at once, so each step's
    // effect can be checked right after it.
    void Deliver() { QCoreApplication::sendPostedEvents(&preview_->Port()); }

    QTemporaryDir home_;
    std::unique_ptr<CLetterConfig> config_;
    std::unique_ptr<CPreview> preview_;
};

TEST_F(PreviewShare, HoveringTheIconOpensTheMenuAboveItAndLeavingClosesIt)
{
    // The move over the preview shows the icon, 52x24 at x = 280-52-139 = 89, y = 365-24-17 = 324.
    test::Move(*preview_, {100, 100});
    CShareIcon* icon = preview_->ShareIcon();
    CShareMenu* menu = preview_->ShareMenu();
    ASSERT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->geometry(), QRect(280 - 52 - 139, 365 - 24 - 17, 52, 24));

    // Hovering the icon only posts; the menu opens on Deliver, centred over the icon and directly
    // above it, e.g. a 60-pixel-wide menu sits (52-60)/2 = 4 pixels left of the icon, and the
    // icon's look turns to 1.
    test::Move(*icon, {10, 10});
    Deliver();
    ASSERT_TRUE(menu->isVisible());
    const QPoint iconTopLeft = icon->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(menu->pos(), QPoint(iconTopLeft.x() + (52 - menu->width()) / 2, iconTopLeft.y() - menu->height()));
    EXPECT_EQ(icon->Look(), 1);

    // Into the menu: it stays, and the icon stays lit.
    QCursor::setPos(menu->geometry().center());
    // The cursor is already inside the menu, so leaving the icon keeps the menu open.
    test::Leave(*icon);
    Deliver();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(icon->Look(), 1);
    // Out of the menu: it hides and the icon goes back to normal.
    test::Move(*menu, menu->Items()[0].row.center());
    test::Leave(*menu);
    Deliver();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(icon->Look(), 0);

    // Leaving the icon elsewhere closes the menu at once.
    test::Move(*icon, {10, 10});
    Deliver();
    ASSERT_TRUE(menu->isVisible());
    // The cursor is put on the preview, outside both the icon and the menu, before the icon is
    // left.
    QCursor::setPos(preview_->mapToGlobal(QPoint(10, 10)));
    test::Leave(*icon);
    Deliver();
    EXPECT_FALSE(menu->isVisible());
}

TEST_F(PreviewShare, SharingUploadsTheLetterWhileTheDialogRunsAndRemovesTheFile)
{
    // A real relay on a kernel-chosen loopback port serves as both upload hosts, and the URL
    // opener records addresses instead of launching a browser.
    QTemporaryDir store;
    relay::RelayServer::Options options;
    options.upload.storeFolder = store.filePath("p").toStdString();
    relay::RelayServer service(options);
    ASSERT_TRUE(service.Start("127.0.0.1", 0));
    const std::string host = "127.0.0.1:" + std::to_string(service.Port());
    std::vector<std::string> urls;
    preview_->Uploader().SetHosts([&] { return PictureUploader::Hosts{host, host}; });
    preview_->Uploader().SetUrlOpener([&](const std::string& url) { urls.push_back(url); });
    // The main window's part: the upload's end closes the dialog.
    MessagePort main([&](std::uint32_t m, WPARAM, LPARAM) {
        // The dialog is ended only if one is running when the finish arrives.
        if (m == UM_UPLOAD_FINISHED && preview_->UploadDialog())
            preview_->UploadDialog()->done(CUploadDialog::kFinished);
        return LRESULT(0);
    });
    preview_->SetNotifyPort(&main);
    int result = 0;
    // The runner stands in for showing the dialog; here it still runs exec and keeps the result,
    // so the test sees how the dialog ended.
    preview_->SetUploadDialogRunner([&](CUploadDialog& dialog) { return result = dialog.exec(); });

    test::Move(*preview_, {100, 100});
    // The same pick the menu would post; Deliver runs the share, and the finish message to main
    // ends the dialog with kFinished.
    preview_->Port().Post(UM_SHARE_MENU_PICK, 178);
    Deliver();
    EXPECT_EQ(result, CUploadDialog::kFinished);
    // The opened address is waited for with its own timeout instead of being assumed present when
    // exec returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !urls.empty(); }, 20000));
    // Only the fixed part of the share address is checked; the picture address after url= depends
    // on where the service stored the file.
    EXPECT_NE(urls[0].find("/?click=1&to=tsina&type=text&searchPic=1&key=3851406927&sign=on&url="), std::string::npos);
    EXPECT_FALSE(preview_->ToolsVisible());
    EXPECT_FALSE(preview_->ToolsShown());
    EXPECT_EQ(preview_->UploadDialog(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview_->Uploader().RunningJobs() == 0; }, 10000));
    // Once no job runs, the share folder holds no files, so the letter's picture was removed after
    // the upload.
    EXPECT_TRUE(QDir(QString::fromStdString(config_->ShareFolder())).entryList(QDir::Files).isEmpty());

    // A cancelled dialog marks the upload cancelled.
    preview_->SetUploadDialogRunner([](CUploadDialog&) { return CUploadDialog::kCancelled; });
    preview_->Share(179);
    // With a runner that reports a cancel, Share(179) must leave an upload for which Cancel
    // returns 1.
    EXPECT_EQ(preview_->Uploader().Cancel(), 1);
}

TEST(UploadDialog, PlacesItsPartsAndEndsWithTheRightResult)
{
    QWidget owner;
    CUploadDialog dialog(&owner);
    // Fixed 276x138; the close button sits 5 pixels from the right and 4 from the top, e.g. a
    // 20-pixel button lands at x = 276-20-5 = 251.
    EXPECT_EQ(dialog.size(), QSize(276, 138));
    CButtonEx* close = dialog.Button(CUploadDialog::kCloseId);
    EXPECT_EQ(close->geometry().topLeft(), QPoint(276 - close->width() - 5, 4));
    EXPECT_EQ(close->toolTip(), QString::fromUtf8("关闭"));
    EXPECT_EQ(dialog.Button(CUploadDialog::kConfirmId)->pos(), QPoint(126, 102));
    EXPECT_EQ(dialog.Button(CUploadDialog::kCancelId)->pos(), QPoint(198, 102));
    EXPECT_EQ(dialog.Loading()->pos(), QPoint(178, 45));
    // Only the top 34 pixels act as a drag handle, which the drag test relies on.
    EXPECT_EQ(dialog.DragRect(), QRect(0, 0, 276, 34));
    // For people to look at, beside the end-to-end test's screenshots.
    if (qEnvironmentVariableIsSet("QN_BINARY_DIR")) {
        const QString screens = qEnvironmentVariable("QN_BINARY_DIR") + "/screens";
        QDir().mkpath(screens);
        dialog.grab().save(screens + "/share-upload.png");
    }

    // Each way of ending the dialog and the exec result it must give: confirm gives 1, while
    // cancel, the close button and Escape give 2, and a plain close request gives 1.
    const struct {
        const char* what;
        std::function<void(CUploadDialog&)> act;
        int result;
    } cases[] = {
        {"confirm", [](CUploadDialog& d) { d.Button(CUploadDialog::kConfirmId)->click(); }, 1},
        {"cancel", [](CUploadDialog& d) { d.Button(CUploadDialog::kCancelId)->click(); }, 2},
        {"close button", [](CUploadDialog& d) { d.Button(CUploadDialog::kCloseId)->click(); }, 2},
        {"Escape", [](CUploadDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, 2},
        {"close request (Alt+F4)", [](CUploadDialog& d) { d.close(); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CUploadDialog d(&owner);
        int result = -1;
        // Queued on a zero-delay timer, so the action runs once exec's own event loop is spinning.
        QTimer::singleShot(0, &d, [&] { c.act(d); });
        result = d.exec();
        EXPECT_EQ(result, c.result);
    }
}

TEST(UploadDialog, IsDraggedByItsTitleStripOnly)
{
    CUploadDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.move(100, 100);
    // Sends press, move and release straight to the dialog with matching local and global
    // positions, so no real pointer is involved.
    auto drag = [&](QPoint from, QPoint by) {
        const QPoint global = dialog.mapToGlobal(from);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(global), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(from + by), QPointF(global + by), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from + by), QPointF(global + by), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &release);
    };
    // y=10 is inside the 34-pixel strip, so the dialog moves by the offset: (100,100) + (30,20) =
    // (130,120).
    drag({100, 10}, {30, 20});
    EXPECT_EQ(dialog.pos(), QPoint(130, 120));
    drag({100, 80}, {30, 20});
    EXPECT_EQ(dialog.pos(), QPoint(130, 120)) << "a press below the strip moves nothing";
    // Released outside the strip after a drag: the next press below it still moves nothing.
    drag({100, 10}, {0, 60});
    // This press is below the strip, so the position stays at the (130,180) reached by the drag
    // above.
    drag({100, 80}, {40, 0});
    EXPECT_EQ(dialog.pos(), QPoint(130, 180));
}

TEST(WeixinDialog, PlacesTheCodeByItsModuleCount)
{
    // The cases fit a whole number of pixels per module up to 200: 21 modules give 9 each (189),
    // 25 give 8 (200) and 177 give 1 (177), each centred across the 249-pixel width at y = 297-217
    // = 80; zero modules give an empty rect.
    const QSize client = CWeixinDialog::kSize;
    const struct {
        int modules;
        QRect rect;
    } cases[] = {
        {21, QRect((249 - 189) / 2, 297 - 217, 189, 189)},
        {25, QRect((249 - 200) / 2, 80, 200, 200)},
        {177, QRect((249 - 177) / 2, 80, 177, 177)},
        {0, QRect()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWeixinDialog::QrRect(c.modules, client), c.rect) << c.modules;
}

TEST(WeixinDialog, ShowsACodeThatReadsBackAsTheTextAndAlwaysEndsWithOne)
{
    const std::string text = "http://192.168.1.20:38180/vududedovizadi/p/0123456789abcdef0123456789abcdef.png"
                             "#88198-bgjock-4-9606-b4d07e91c3a25f68e0d7a1439c6b2e05";
    CWeixinDialog dialog(nullptr, text);
    EXPECT_EQ(dialog.size(), QSize(249, 297));
    EXPECT_EQ(dialog.CloseButton()->geometry().topLeft(), QPoint(249 - dialog.CloseButton()->width() - 12, 11));
    // A nonzero module count shows the encoder produced a code for this text.
    EXPECT_GT(dialog.Encoder().ModuleCount(), 0);

    // The read-back runs only where zbarimg is installed; the grabbed dialog must decode to
    // exactly the text it was given.
    if (!QStandardPaths::findExecutable("zbarimg").isEmpty()) {
        QTemporaryDir dir;
        const QString shot = dir.filePath("weixin.png");
        ASSERT_TRUE(dialog.grab().save(shot));
        const QByteArray read = test::RunTool("zbarimg", {"--nodbus", "--quiet", "--raw", shot}).trimmed();
        EXPECT_EQ(read.toStdString(), text);
    }

    // The close button, Escape and a close request must each end exec with 1.
    for (auto act : {std::function<void(CWeixinDialog&)>([](CWeixinDialog& d) { d.CloseButton()->click(); }),
                     std::function<void(CWeixinDialog&)>([](CWeixinDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }),
                     std::function<void(CWeixinDialog&)>([](CWeixinDialog& d) { d.close(); })}) {
        CWeixinDialog d(nullptr, "x");
        QTimer::singleShot(0, &d, [&] { act(d); });
        EXPECT_EQ(d.exec(), 1);
    }
}

} // namespace
} // namespace qn
