/*
 * Builds the modal import dialog around a CImportStage and routes its controls into it. Slider
 * changes arrive as messages through port_ and OnMessage and become stage zooms, while the stage's
 * zoomedByWheel signal sets the slider, so the two stay in step whichever one the user moves.
 * Every CButtonEx click lands in OnCommand, which saves, resets or ends the dialog; the radios
 * only switch the grid the stage draws. Layout derives positions from the loaded pictures and
 * child sizes, so it runs last in the constructor.
 */
#include "paper/ui/CImportDialog.h"

#include "paper/CustomPaperFile.h"
#include "paper/LoadPngResource.h"
#include "paper/ui/CImportStage.h"
#include "paper/ui/OwnerMessageBox.h"
#include "platform/SystemTime.h"
#include "ui/controls/CButtonEx.h"
#include "ui/controls/CTrackbarEx.h"
#include "ui/controls/PictureStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <algorithm>

namespace qn {

namespace {

constexpr int kHeaderPicture = 110;
constexpr int kHeaderIconPicture = 106;
constexpr int kFramePicture = 174;
const QString kCaption = QStringLiteral("导入信纸");

} // namespace

CImportDialog::CImportDialog(QWidget* owner, ImportPicture picture, const std::string& dataFolder, bool horizontal,
                             int paperWidth)
    : QDialog(owner), port_([this](std::uint32_t m, WPARAM w, LPARAM l) { return OnMessage(m, w, l); }),
      stage_(new CImportStage(this, paperWidth)), trackbar_(new CTrackbarEx(this, &port_)),
      ok_(new CButtonEx(this, kOk)), cancel_(new CButtonEx(this, kCancel)), close_(new CButtonEx(this, kClose)),
      reset_(new CButtonEx(this, kReset)), horizontal_(new QRadioButton(QStringLiteral("水平布局"), this)),
      vertical_(new QRadioButton(QStringLiteral("垂直布局"), this)), tell_(TellOwner)
{
    // The dialog takes the stay-on-top flag from its owner's window, so it is not hidden beneath
    // an owner that floats above other windows.
    const bool onTop = owner && (owner->window()->windowFlags() & Qt::WindowStaysOnTopHint);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | (onTop ? Qt::WindowStaysOnTopHint : Qt::Widget));
    setWindowTitle(kCaption);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The output name is fixed when the dialog opens.
    stage_->SetPicture(std::move(picture), dataFolder + "/" + CustomPaperFileName(SystemTime::Local()));

    horizontal_->setChecked(horizontal);
    vertical_->setChecked(!horizontal);
    stage_->ShowVerticalGrid(!horizontal);
    for (QRadioButton* radio : {horizontal_, vertical_}) {
        radio->setFocusPolicy(Qt::NoFocus);
        // Transparent over the dialog's white, in the dialog's text colour.
        radio->setAutoFillBackground(false);
        QPalette palette = radio->palette();
        palette.setColor(QPalette::WindowText, QColor(0x4E, 0x50, 0x59));
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::Base, Qt::white);
        radio->setPalette(palette);
        QFont font(QStringLiteral("SimSun"));
        font.setPixelSize(12);
        radio->setFont(font);
        radio->adjustSize();
    }
    // Only the horizontal radio is connected: both radios share this parent and are auto-exclusive
    // in Qt, so checking either one toggles this one and the grid follows.
    connect(horizontal_, &QRadioButton::toggled, this, [this](bool on) { stage_->ShowVerticalGrid(!on); });

    LoadPngResource(headerIcon_, kHeaderIconPicture);
    LoadPngResource(headerStrip_, kHeaderPicture);
    LoadPngResource(frameImage_, kFramePicture);

    // Each button gets its picture, a white background and the shared click handler; close_ has
    // its background replaced right after the loop.
    const struct {
        CButtonEx* button;
        int picture;
    } buttons[] = {{close_, 103}, {reset_, 170}, {ok_, 172}, {cancel_, 171}};
    for (const auto& b : buttons) {
        b.button->SetImage(b.picture);
        b.button->SetBackgroundColor(MakeColorRef(255, 255, 255));
        connect(b.button, &CButtonEx::clickedId, this, &CImportDialog::OnCommand);
    }
    close_->SetBackgroundColor(MakeColorRef(0xFA, 0xF7, 0xF3));
    close_->SetTooltip(QStringLiteral("关闭"));
    connect(stage_, &CImportStage::zoomedByWheel, this, [this](int zoom) { trackbar_->SetPosition(float(zoom)); });
    Layout();
}

const std::string& CImportDialog::OutputPath() const { return stage_->OutputPath(); }

CButtonEx* CImportDialog::Button(int id) const
{
    switch (id) {
    case kOk: return ok_;
    case kCancel: return cancel_;
    case kClose: return close_;
    case kReset: return reset_;
    default: return nullptr;
    }
}

QRadioButton* CImportDialog::Radio(int id) const
{
    return id == kHorizontalRadio ? horizontal_ : id == kVerticalRadio ? vertical_ : nullptr;
}

void CImportDialog::Layout()
{
    setFixedSize(kWidth, kHeight);
    const int w = kWidth;
    const int h = kHeight;
    header_ = QRect(0, 0, w, TitleBarHeight(headerStrip_));
    // Without the frame picture a 293 x 377 frame is assumed, so the stage still sits where the
    // frame would be.
    const QSize frameSize = frameImage_.isNull() ? QSize(293, 377) : PictureSize(frameImage_);
    frame_ = QRect(QPoint(34, header_.bottom() + 1 + 14), frameSize);
    stage_->move(40, frame_.top() + 1);
    close_->move(w - close_->width() - 5, 4);

    // The bottom row hangs from the cancel button's height: a 24-pixel button gives buttonY = 519
    // - 24 - 19 = 476. OK is placed 9 pixels left of Cancel, so Cancel must be moved first.
    const int buttonY = h - cancel_->height() - 19;
    reset_->move(25, buttonY);
    cancel_->move(w - cancel_->width() - 25, buttonY);
    ok_->move(cancel_->x() - 9 - ok_->width(), buttonY);

    // The radios sit 20 pixels above the button row and the slider is centred vertically on the
    // radio row, so both depend on buttonY.
    const int radioY = buttonY - horizontal_->height() - 20;
    horizontal_->move(25, radioY);
    vertical_->move(33 + horizontal_->width(), radioY);
    trackbar_->move(w - trackbar_->width() - 25, radioY + (horizontal_->height() - trackbar_->height()) / 2);
}

void CImportDialog::showEvent(QShowEvent* event)
{
    // Centred on the owner's window; never above the screen's top.
    if (QWidget* owner = parentWidget()) {
        // The dialog's rectangle is centred on the owner window's frame; only its top is clamped
        // to 0.
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(owner->window()->frameGeometry().center());
        move(frame.left(), std::max(0, frame.top()));
    }
    QDialog::showEvent(event);
}

// exec yields 1 only after done(1), which OnCommand calls once Save succeeded; a reject such as
// Escape returns 0 and is mapped to 2 like cancel and close.
int CImportDialog::Run() { return exec() == 1 ? 1 : 2; }

LRESULT CImportDialog::OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_TRACKBAR_CHANGED)
        stage_->SetZoom(WParamOf(WM_TRACKBAR_CHANGED, wParam));
    return 0;
}

void CImportDialog::OnCommand(int id)
{
    switch (id) {
    case kOk:
        // A failed save keeps the dialog open and reports through tell_, which SetNotice may
        // replace.
        if (stage_->Save()) {
            done(1);
            return;
        }
        // Nothing was written; the user may free some space and try again, or cancel.
        tell_(parentWidget() ? parentWidget() : this,
              QStringLiteral("无法保存新的信纸。请检查数据文件夹是否可写、磁盘是否已满。"));
        break;
    case kCancel:
    case kClose:
        done(2);
        break;
    case kReset:
        // Reload restores zoom 100, centred, without emitting zoomedByWheel, so the slider is set
        // here by hand.
        stage_->Reload();
        trackbar_->SetPosition(float(stage_->Placement().Zoom()));
        break;
    default:
        break;
    }
}

void CImportDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // WA_OpaquePaintEvent is set, so the whole rectangle must be painted here; the border is drawn
    // one pixel in from the right and bottom to stay inside the widget.
    p.fillRect(rect(), Qt::white);
    p.setPen(QColor(180, 182, 184));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!frameImage_.isNull())
        p.drawImage(frame_.topLeft(), frameImage_);

    DrawTitleBar(p, header_, headerStrip_, headerIcon_, kCaption);
}

void CImportDialog::mousePressEvent(QMouseEvent* event)
{
    titleDrag_.Press(*this, *event, header_);
}

void CImportDialog::mouseMoveEvent(QMouseEvent* event)
{
    titleDrag_.Move(*this, *event);
}

void CImportDialog::mouseReleaseEvent(QMouseEvent* event)
{
    titleDrag_.Release(*event);
}

} // namespace qn
