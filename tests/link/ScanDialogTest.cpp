// The scan dialog as a person sees it: the code decodes from a picture of the
// dialog, every state draws its picture, the spinner runs, a click retries only
// where and when it should, the close item ends the dialog with 2.
#include "link/CScanDialog.h"
#include "platform/MessageRegistry.h"
#include "support/ChildProcess.h"
#include "support/MouseInput.h"
#include "support/PostedMessages.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace qn;

namespace {

const std::string kPairingUrl = "http://192.168.1.20:8000/imetools/letter/index.html?g=Xb3kQ9vT2LmN8pRw";

using test::Click;
using test::PostedMessages;

// What zbar reads from a picture ("" when it finds no code).
std::string Decode(const QImage& image)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("shot.png"));
    // A failed save returns a marker that no decode can produce, so a test expecting "" for no
    // code cannot pass by accident.
    if (!image.save(file, "PNG"))
        return "<unsaved>";
    test::ChildProcess zbar;
    // With --raw, zbarimg prints only the decoded data; a marker again separates "not run" from
    // "no code".
    if (!zbar.Start("zbarimg", {"--nodbus", "--quiet", "--raw", file.toStdString()}))
        return "<zbar not started>";
    // trimmed() removes the newline zbarimg prints after the data. The temporary folder is deleted
    // on return, after the read has finished.
    return QString::fromStdString(zbar.ReadAll(std::chrono::seconds(30))).trimmed().toStdString();
}

// Pictures of the dialog for a person to look at, when QN_SHOT_DIR is set: the
// widget's own rendering and, on a real X server, the screen under it.
void SaveShots(CScanDialog& dialog, const QString& name)
{
    const QString dir = qEnvironmentVariable("QN_SHOT_DIR");
    // Without QN_SHOT_DIR the function writes nothing and does not wait, so tests run at full
    // speed.
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    dialog.grab().save(dir + "/" + name + ".png", "PNG");
    // Only on the xcb platform is there a real screen to grab as well.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        dialog.repaint();
        // The X server shows the latest paint a little later: read it back until it does.
        const QImage painted = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint at = dialog.mapToGlobal(QPoint(0, 0));
        (void)QTest::qWaitFor(
            [&] {
                const QPixmap shown = dialog.screen()->grabWindow(0, at.x(), at.y(), dialog.width(), dialog.height());
                // The wait is capped at 2000 ms and its result ignored, so a screen that never
                // catches up still gets a shot, just possibly a stale one.
                return shown.toImage().convertToFormat(QImage::Format_RGB32) == painted;
            },
            2000);
        // The screen shot takes in 20 pixels of surroundings on every side, so the window's edges
        // show.
        const QRect g = QRect(dialog.mapToGlobal(QPoint(0, 0)), dialog.size()).adjusted(-20, -20, 20, 20);
        dialog.screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).save(dir + "/" + name + "-screen.png", "PNG");
    }
}

class ScanDialogTest : public ::testing::Test {
protected:
    // The state is set before show(), so the first paint already has it; the exposure wait makes
    // later grabs see a mapped window.
    void Open(int state)
    {
        dialog.SetState(state);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    void TearDown() override
    {
        // Any dialog a test leaves open is ended with kClosed, so the next test starts with it
        // hidden.
        if (dialog.isVisible())
            dialog.done(CScanDialog::kClosed);
    }
    // posted is declared before dialog, so its port exists when the dialog takes its address and
    // outlives the dialog.
    PostedMessages posted;
    CScanDialog dialog{nullptr, &posted.port};
};

} // namespace

// Each row gives a module count and the expected placement in a 251-pixel area. The code side is
// modules times module size: 21 × 6 = 126 and 37 × 3 = 111. The top edge is 102 for every count.
TEST(ScanDialogGeometry, CodePlacementFollowsTheModuleCount)
{
    struct Row {
        int modules, moduleSize, codeSize, x;
    };
    const Row rows[] = {
        {21, 6, 126, 21},  // version 1
        {25, 5, 125, 21},  // version 2
        {37, 3, 111, 28},  // version 5
        {57, 2, 114, 27},  // version 10
        {177, 1, 177, 1},  // version 40: too big for the area, still drawn
    };
    for (const Row& r : rows) {
        // 251 is the dialog's height, the same value the placement checks derive y from (251 - 149
        // = 102).
        const auto p = CScanDialog::PlaceQr(r.modules, 251);
        EXPECT_EQ(p.moduleSize, r.moduleSize) << r.modules;
        EXPECT_EQ(p.codeSize, r.codeSize) << r.modules;
        EXPECT_EQ(p.x, r.x) << r.modules;
        EXPECT_EQ(p.y, 102) << r.modules;
    }
}

TEST_F(ScanDialogTest, LiveCodeDecodesFromAPictureOfTheDialog)
{
    // The text is set before the dialog is shown, so the very first paint draws the code.
    ASSERT_TRUE(dialog.SetQrText(kPairingUrl));
    Open(LinkWaitingForPhone);
    // The dialog has a fixed size of 254 × 251; the pixel positions in the other tests rely on it.
    EXPECT_EQ(dialog.size(), QSize(254, 251));
    const QImage shot = dialog.grab().toImage();
    SaveShots(dialog, QStringLiteral("scan-state2"));
    EXPECT_EQ(Decode(shot), kPairingUrl);
}

TEST_F(ScanDialogTest, CodesOfVersionOneAndFiveSitWhereTheyShould)
{
    struct Row {
        std::string text;
        int version;
        int x;
        int moduleSize;
    };
    // Each text is paired with the version the encoder picks and the left edge and module size
    // that PlaceQr gives for that version, as in the geometry table.
    const Row rows[] = {{"http://a.b/?g=1", 2, 21, 5},
                        {"abcdefghijklmn", 1, 21, 6},
                        {std::string(80, 'q'), 5, 28, 3}};
    Open(LinkWaitingForPhone);
    for (const Row& r : rows) {
        ASSERT_TRUE(dialog.SetQrText(r.text));
        ASSERT_EQ(dialog.QrEncoder().Version(), r.version);
        const QImage shot = dialog.grab().toImage();
        // The same top edge PlaceQr returns: 251 - 149 = 102.
        const int y = 251 - 149;
        // the finder's dark corner at the code's corner, white ground left of it and above
        EXPECT_EQ(shot.pixel(r.x, y), 0xFF000000u) << r.text;
        // A finder pattern is seven modules wide, so its far corner pixel for version 5 sits at 28
        // + 7 × 3 - 1 = 48 across.
        EXPECT_EQ(shot.pixel(r.x + 7 * r.moduleSize - 1, y + 7 * r.moduleSize - 1), 0xFF000000u) << r.text;
        // The pixels just left of and just above the corner must be near white (gray at least
        // 250), proving the code starts exactly at (x, y).
        EXPECT_GE(qGray(shot.pixel(r.x - 1, y)), 250) << r.text;
        EXPECT_GE(qGray(shot.pixel(r.x, y - 1)), 250) << r.text;
        EXPECT_EQ(Decode(shot), r.text);
    }
}

TEST_F(ScanDialogTest, EveryOtherStateShowsNoReadableCode)
{
    ASSERT_TRUE(dialog.SetQrText(kPairingUrl));
    Open(LinkConnecting);
    // An all-white picture of the dialog's size, used to show that the header area is actually
    // painted.
    const QImage blank = [] {
        QImage i(254, 251, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::white);
        return i;
    }();
    QImage previous;
    // previous starts as a null image, so the first state passes the "differs from the one before"
    // check trivially.
    for (int state : {LinkIdle, LinkConnecting, LinkReconnecting, LinkFailed}) {
        dialog.SetState(state);
        dialog.raise();
        const QImage shot = dialog.grab().toImage();
        SaveShots(dialog, QStringLiteral("scan-state%1").arg(state));
        // "" means zbar ran and found no code; the failure markers from Decode do not equal it.
        EXPECT_EQ(Decode(shot), "") << "state " << state;
        // the header and the broken code are drawn
        EXPECT_NE(shot.copy(15, 25, 200, 43), blank.copy(15, 25, 200, 43)) << "state " << state;
        EXPECT_NE(shot, previous) << "state " << state << " looks like the one before";
        previous = shot;
    }
}

TEST_F(ScanDialogTest, SpinnerRunsFromTheStartOnlyInStateOne)
{
    Open(LinkConnecting);
    // -1 means the spinner is stopped. It starts at frame 11 when the dialog opens in this state
    // and reaches frame 0 within 5 s.
    EXPECT_EQ(dialog.SpinnerFrame(), 11);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.SpinnerFrame() == 0; }, 5000));
    dialog.SetState(LinkWaitingForPhone);
    EXPECT_EQ(dialog.SpinnerFrame(), -1);
    // The dialog is ended so that the next Open shows it again.
    dialog.done(CScanDialog::kClosed);

    Open(LinkReconnecting);
    // Opening in the reconnecting state does not start the spinner; a later SetState, even to the
    // same state, does.
    EXPECT_EQ(dialog.SpinnerFrame(), -1) << "state 3 starts the spinner only through SetState";
    dialog.SetState(LinkReconnecting);
    EXPECT_EQ(dialog.SpinnerFrame(), 11);
    dialog.SetState(LinkFailed);
    EXPECT_EQ(dialog.SpinnerFrame(), -1);
}

TEST_F(ScanDialogTest, ClickRetriesOnlyInsideTheFailedDialog)
{
    struct Row {
        int state;
        QPoint at;
        bool retry;
    };
    // The boundary pairs 77/78, 0/1, 252/253 and 249/250 show that a retry needs 1 ≤ x ≤ 252 and
    // 78 ≤ y ≤ 249 in the failed state; the other states never retry.
    const Row rows[] = {
        {LinkFailed, {100, 77}, false}, {LinkFailed, {100, 78}, true},  {LinkFailed, {0, 120}, false},
        {LinkFailed, {1, 120}, true},   {LinkFailed, {252, 120}, true}, {LinkFailed, {253, 120}, false},
        {LinkFailed, {100, 249}, true}, {LinkFailed, {100, 250}, false}, {LinkWaitingForPhone, {100, 120}, false},
        {LinkReconnecting, {100, 120}, false}, {LinkIdle, {100, 120}, false},
    };
    Open(LinkFailed);
    for (const Row& r : rows) {
        dialog.SetState(r.state);
        Click(dialog, r.at);
        // Take() empties the list of posted messages, so each row sees only the messages from its
        // own click.
        const auto messages = posted.Take();
        EXPECT_EQ(messages, r.retry ? std::vector<std::uint32_t>{UM_LINK_RETRY} : std::vector<std::uint32_t>{})
            << "state " << r.state << " at " << r.at.x() << "," << r.at.y();
    }
    // Retry clicks post a message but leave the dialog open.
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ScanDialogTest, CloseItemEndsWithTwoAndResetsTheState)
{
    Open(LinkWaitingForPhone);
    // The click lands on the cross's centre: 254 - 8 - 6 = 240 across and 8 + 6 = 14 down.
    Click(dialog, {254 - 8 - 6, 8 + 6});  // the 12 x 12 cross, 8 pixels in from the top-right
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), CScanDialog::kClosed);
    EXPECT_EQ(dialog.State(), LinkIdle);
    // Closing posts nothing to the main window; the result code is its only outcome.
    EXPECT_TRUE(posted.Take().empty());
}

TEST_F(ScanDialogTest, ResultsAreOneForThePhoneAndTwoForEverythingElse)
{
    // Each pair is (value given to done, result expected): only 1 is kept as is, while 2, 0 and 7
    // all end as 2.
    const std::pair<int, int> rows[] = {{1, 1}, {2, 2}, {0, 2}, {7, 2}};
    for (auto [given, expected] : rows) {
        // done() hides the dialog, so each row opens it again.
        Open(LinkConnecting);
        dialog.done(given);
        EXPECT_EQ(dialog.result(), expected) << given;
    }
    Open(LinkConnecting);
    // reject() also ends with kClosed.
    dialog.reject();
    EXPECT_EQ(dialog.result(), CScanDialog::kClosed);
}

TEST_F(ScanDialogTest, ModalRunEndsWithTheResultTheMainWindowGives)
{
    dialog.SetState(LinkConnecting);
    // The timer fires only once exec() runs its own event loop; the nested timer ends that loop
    // after the state change, so exec returns the value given to done().
    QTimer::singleShot(0, &dialog, [&] {
        dialog.SetQrText(kPairingUrl);
        dialog.SetState(LinkWaitingForPhone);
        QTimer::singleShot(0, &dialog, [&] { dialog.done(CScanDialog::kPhoneJoined); });
    });
    EXPECT_EQ(dialog.exec(), CScanDialog::kPhoneJoined);
}

TEST_F(ScanDialogTest, ItDoesNotTakeTheKeyboardFocus)
{
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(ScanDialogTest, UnknownStatesAreRefused)
{
    // After the valid state is set, both out-of-range values are ignored and the state is kept.
    dialog.SetState(LinkFailed);
    dialog.SetState(5);
    dialog.SetState(-1);
    EXPECT_EQ(dialog.State(), LinkFailed);
}
