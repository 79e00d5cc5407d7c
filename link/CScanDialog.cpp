/*
 * Draws the pairing dialog and runs its spinner animation. SetState stores the link state and,
 * while the dialog is shown, starts or stops the spinner timer; each tick steps spinnerFrame_ and
 * repaints. InitDialog loads the pictures each time the dialog is shown, and done drops them and
 * returns the state to idle, so the owner must call SetState before every run. PaintSelf draws its
 * layers in a fixed order: frame, header, code or broken code, spinner, then veil and message.
 * PlaceQr and IsRetryPoint are static, so their geometry can be checked without a window.
 */
#include "link/CScanDialog.h"

#include "host/Log.h"
#include "platform/MessageRegistry.h"
#include "paper/LoadPngResource.h"
#include "platform/FixedTimers.h"
#include "platform/MessagePort.h"
#include "ui/dxui/CDxButton.h"
#include "ui/dxui/NineSlice.h"
#include "ui/dxui/PainterSave.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <algorithm>

namespace qn {

namespace {

constexpr int kFramePicture = 144;
constexpr int kPlaceholderPicture = 146;
constexpr int kVeilPicture = 147;
constexpr int kSpinnerPicture = 151;
constexpr int kLogoPicture = 102;
constexpr int kHeaderPicture = 155;
constexpr int kClosePicture = 154;
// Message picture per state; 0 where the state has none.
constexpr int kMessagePicture[5] = {149, 0, 0, 150, 148};

constexpr int kQrArea = 132;
constexpr int kQrLeft = 18;
constexpr int kQrBottomOffset = 149;

QImage Picture(int id)
{
    QImage image;
    LoadPngResource(image, id);  // a missing picture is skipped when drawing
    return image;
}

} // namespace

CScanDialog::CScanDialog(QWidget* owner, MessagePort* ownerPort)
    : CUILord(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      ownerPort_(ownerPort),
      encoder_(std::make_unique<CQrEncoder>()),
      timers_(std::make_unique<FixedTimers>([this](int id) { OnTimer(id); }))
{
    // The user keeps typing in the application in front while the code is shown.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setModal(true);
    setWindowTitle(QStringLiteral("云端输入"));
    resize(kWidth, kHeight);
}

CScanDialog::~CScanDialog() = default;

CScanDialog::QrPlacement CScanDialog::PlaceQr(int moduleCount, int clientHeight)
{
    // y does not depend on the module count. With no modules, both sizes stay 0 and the code has
    // no area.
    QrPlacement p{0, 0, kQrLeft, clientHeight - kQrBottomOffset};
    if (moduleCount <= 0)
        return p;
    // Codes of more than 132 modules still get 1-pixel modules rather than vanishing.
    p.moduleSize = std::max(1, kQrArea / moduleCount);
    // Example with H = 251: 33 modules give a module size of 132 / 33 = 4 and a 132-pixel code at
    // x = 18, y = 102. 25 modules give size 5, a 125-pixel code, and x = 18 + 3 = 21.
    p.codeSize = moduleCount * p.moduleSize;
    // Codes wider than the area are shifted left but never past x = 1: 200 modules give x = max(1,
    // 18 - 34) = 1.
    p.x = std::max(1, kQrLeft + (kQrArea - p.codeSize) / 2);
    return p;
}

bool CScanDialog::IsRetryPoint(QPoint p, QSize client)
{
    // Accepts exactly the pixels the veil covers, (1, 78, W - 2, H - 79). For 254 x 251 that is x
    // 1..252 and y 78..249.
    return p.x() > 0 && p.x() < client.width() - 1 && p.y() > 77 && p.y() < client.height() - 1;
}

void CScanDialog::SetState(int state)
{
    // An out-of-range state is logged and leaves both the current state and the spinner unchanged.
    if (state < LinkIdle || state > LinkFailed) {
        Log(48, kLogQuillnote, L"scan dialog: link state %d refused", state);
        return;
    }
    state_ = state;
    // A hidden dialog only records the state. InitDialog decides on the spinner again when the
    // dialog is shown.
    if (!isVisible())
        return;
    if (state_ == LinkConnecting || state_ == LinkReconnecting)
        StartSpinner();
    else
        StopSpinner();
    update();
}

bool CScanDialog::SetQrText(std::string_view utf8Text)
{
    // The dialog repaints whether or not encoding succeeded; the caller gets the result.
    const bool made = encoder_->Encode(utf8Text);
    update();
    return made;
}

void CScanDialog::StartSpinner()
{
    // Starting at 11 makes the first tick wrap to frame 0.
    spinnerFrame_ = 11;
    timers_->Set(TIMER_SCAN_SPINNER, TIMER_SCAN_SPINNER_MS);
}

void CScanDialog::StopSpinner()
{
    timers_->Kill(TIMER_SCAN_SPINNER);
    spinnerFrame_ = -1;
}

void CScanDialog::OnTimer(int id)
{
    if (id != TIMER_SCAN_SPINNER)
        return;
    // Frames cycle 0..11 and then back to 0.
    spinnerFrame_ = spinnerFrame_ >= 11 ? 0 : spinnerFrame_ + 1;
    update();
}

void CScanDialog::showEvent(QShowEvent* event)
{
    // Loading comes before the base show event, so the first paint already has its pictures and
    // layout.
    InitDialog();
    QDialog::showEvent(event);
}

// Each run: pictures, the close item, size and place, layout, the spinner in state 1.
void CScanDialog::InitDialog()
{
    // Ignores a second show within one run; done clears the flag.
    if (initialised_)
        return;
    initialised_ = true;
    frame_ = Picture(kFramePicture);
    placeholder_ = Picture(kPlaceholderPicture);
    veil_ = Picture(kVeilPicture);
    spinner_ = Picture(kSpinnerPicture);
    logo_ = Picture(kLogoPicture);
    header_ = Picture(kHeaderPicture);
    for (int s = 0; s < 5; ++s)
        messages_[s] = kMessagePicture[s] ? Picture(kMessagePicture[s]) : QImage();

    // The close item is made once and survives done; only its skin is reloaded each run. If
    // AddChild refuses it, closeItem_ stays null and the next run tries again.
    if (!closeItem_) {
        auto* close = new Dxui::CDxButton;
        if (AddChild(close, QRect(0, 0, 12, 12), kCloseItemId)) {
            close->SetAnchor(Dxui::ANCHOR_RIGHT | Dxui::ANCHOR_TOP, QMargins(0, 8, 8, 0));
            closeItem_ = close;
        }
    }
    if (closeItem_) {
        QImage skin;
        if (LoadPngResource(skin, kClosePicture) && !skin.isNull())
            closeItem_->SetSkin(skin);
    }

    resize(kWidth, kHeight);
    QWidget* owner = parentWidget();
    QRect around;
    // The dialog is centred on the owner window when that window is visible and not minimised.
    // Otherwise it is centred on the available area of the owner's screen, or of the primary
    // screen. Example: an owner frame at (100, 100) sized 800 x 600 has centre (499, 399), giving
    // top-left (372, 274).
    if (owner && owner->isVisible() && !owner->isMinimized())
        around = owner->frameGeometry();
    else if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen())
        around = screen->availableGeometry();
    if (!around.isEmpty())
        move(around.center() - QPoint(kWidth / 2, kHeight / 2));
    Relayout();
    // Only state 1 starts the spinner here; a dialog shown in any other state has no spinner.
    if (state_ == LinkConnecting)
        StartSpinner();
}

void CScanDialog::done(int result)
{
    // Any result but kPhoneJoined is reported as kClosed, so exec() returns only 1 or 2.
    if (result != kPhoneJoined)
        result = kClosed;
    StopSpinner();
    // Resetting the state and releasing the pictures here means each run starts from idle and
    // reloads them in InitDialog.
    state_ = LinkIdle;
    initialised_ = false;
    frame_ = placeholder_ = veil_ = spinner_ = logo_ = header_ = QImage();
    for (QImage& m : messages_)
        m = QImage();
    QDialog::done(result);
}

void CScanDialog::reject()
{
    done(kClosed);
}

LRESULT CScanDialog::OnCommand(int id, Dxui::CBasicItem*)
{
    if (id == kCloseItemId)
        done(kClosed);
    return 0;
}

void CScanDialog::OnLButtonDown(QPoint point)
{
    CUILord::OnLButtonDown(point);
    // The base handler runs first. A retry is posted only in state 4, for a point inside the veil,
    // and only when a port was given.
    if (state_ == LinkFailed && IsRetryPoint(DocToClient(point), size()) && ownerPort_)
        ownerPort_->Post(UM_LINK_RETRY);
}

void CScanDialog::DrawCode(QPainter& painter, int clientHeight)
{
    const int n = encoder_->ModuleCount();
    const QrPlacement p = PlaceQr(n, clientHeight);
    // The white square supplies the light modules; only dark modules are filled.
    painter.fillRect(QRect(p.x, p.y, p.codeSize, p.codeSize), Qt::white);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            if (encoder_->IsDark(r, c))
                painter.fillRect(QRect(p.x + c * p.moduleSize, p.y + r * p.moduleSize, p.moduleSize, p.moduleSize),
                                 Qt::black);
    if (!logo_.isNull())
        painter.drawImage(QPoint(p.x + p.codeSize / 2 - 16, p.y + p.codeSize / 2 - 16), logo_);
}

/*
 * Drawing, in order (H = client height):
 *   frame picture as a nine-slice with 2-pixel corners; header at (15, 25)
 *   state 2: the code, module size 132 div N, at x = 18 + (132 - C) div 2, y = H - 149,
 *            with the logo over its centre; otherwise the broken code in (18, H - 149, 132, 132)
 *   spinner frame f (when not -1) at (60, 140)
 *   states 0, 3, 4: the veil over (1, 78, W - 2, H - 79), the state's message centred at y = 120
 */
void CScanDialog::PaintSelf(QPainter& painter)
{
    const int w = width();
    const int h = height();
    Dxui::PainterSave save(painter);
    // Smooth scaling matters because the placeholder and the veil are stretched into fixed
    // rectangles.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(QRect(0, 0, w, h), Qt::white);
    Dxui::DrawNineSlice(painter, frame_, QRect(0, 0, w, h), 2);
    if (!header_.isNull())
        painter.drawImage(QPoint(15, 25), header_);

    // A code is drawn only in state 2, and only once an encoding has produced modules. Otherwise
    // the placeholder fills the same 132-pixel square.
    if (state_ == LinkWaitingForPhone && encoder_->ModuleCount() > 0)
        DrawCode(painter, h);
    else if (!placeholder_.isNull())
        painter.drawImage(QRect(kQrLeft, h - kQrBottomOffset, kQrArea, kQrArea), placeholder_);

    if (spinnerFrame_ >= 0 && !spinner_.isNull())
        painter.drawImage(QPoint(60, 140), spinner_, PictureRect(spinner_, QRect(32 * spinnerFrame_, 0, 32, 32)));

    if (state_ == LinkIdle || state_ == LinkReconnecting || state_ == LinkFailed) {
        if (!veil_.isNull())
            painter.drawImage(QRect(1, 78, w - 2, h - 79), veil_);
        // state_ is 0, 3 or 4 here, so it always indexes within messages_. The message is centred
        // horizontally.
        const QImage& message = messages_[state_];
        if (!message.isNull())
            painter.drawImage(QPoint((w - PictureSize(message).width()) / 2, 120), message);
    }
}

} // namespace qn
