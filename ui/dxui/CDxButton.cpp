#include "ui/dxui/CDxButton.h"

#include "paper/LoadPngResource.h"
#include "ui/dxui/IUILord.h"
#include "ui/dxui/PainterSave.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace qn::Dxui {

namespace {

// The repeated middle of a skin frame, `logical` in window coordinates.
QImage MiddleTile(const QImage& skin, const QRect& logical)
{
    QImage tile = skin.copy(PictureRect(skin, logical));
    tile.setDevicePixelRatio(skin.devicePixelRatio());
    return tile;
}

} // namespace

void CDxButton::SetSkin(const QImage& skin)
{
    skin_ = skin;
    frameCount_ = 4;
    leftCap_ = PictureSize(skin_).width() / 4;
    middle_ = 0;
    rightCap_ = 0;
    if (Style() & STYLE_SIZETOCONTENT)
        SizeToContent();
    Invalidate();
}

void CDxButton::SetFrameParts(int leftCap, int middle, int rightCap)
{
    leftCap_ = std::max(0, leftCap);
    middle_ = std::max(0, middle);
    rightCap_ = std::max(0, rightCap);
    Invalidate();
}

void CDxButton::SetIcon(const QImage& icon)
{
    icon_ = icon;
    if (Style() & STYLE_SIZETOCONTENT)
        SizeToContent();
    Invalidate();
}

void CDxButton::SetChecked(bool checked)
{
    if (checked == checked_)
        return;
    checked_ = checked;
    Invalidate();
}

void CDxButton::SetString(int index, const QString& text)
{
    if (index >= 0 && index < 5)
        strings_[index] = text;
}

QString CDxButton::String(int index) const
{
    return index >= 0 && index < 5 ? strings_[index] : QString();
}

/*
 * Frame drawn:
 *   static (0x2000)                 0
 *   disabled                        3
 *   toggle / fire on press          2 checked, else 1 hovered, else 0
 *   other buttons                   2 pressed and hovered, else 1 hovered, else 0
 * An index not below the frame count becomes 0.
 */
int CDxButton::FrameIndex() const
{
    int frame = 0;
    if (buttonStyle_ & DXBS_STATIC)
        frame = 0;
    else if (!IsEnabled())
        frame = 3;
    else if (buttonStyle_ & (DXBS_TOGGLE | DXBS_FIREONPRESS))
        frame = checked_ ? 2 : IsHovered() ? 1 : 0;
    else
        frame = IsPressed() && IsHovered() ? 2 : IsHovered() ? 1 : 0;
    return frame < frameCount_ ? frame : 0;
}

QSize CDxButton::TextSize() const
{
    if (Text().isEmpty())
        return {0, 0};
    const QFontMetrics metrics(Font());
    const QSize size = metrics.size(Qt::TextSingleLine, Text());
    return {size.width() + 1, size.height() + 1};
}

void CDxButton::SizeToContent()
{
    int width = FrameStride();
    int height = PictureSize(skin_).height();
    if (buttonStyle_ & DXBS_ICONRIGHT) {
        width += gap_ + PictureSize(icon_).width();
        height = std::max(height, PictureSize(icon_).height());
    } else {
        const QSize text = TextSize();
        bool textCounts = false;
        if (buttonStyle_ & DXBS_TEXTOVER) {
            width = std::max(width, text.width());
            textCounts = true;
        }
        if (buttonStyle_ & (DXBS_TEXTRIGHT | DXBS_CHECKBOX | DXBS_RADIO)) {
            width += gap_ + text.width();
            textCounts = true;
        }
        if (textCounts)
            height = std::max(height, text.height());
    }
    MoveAndSize(0, 0, width, height, SWP_NOMOVE);
    if (Parent())
        Parent()->LayoutChildren();
}

void CDxButton::PaintSelf(QPainter& painter)
{
    const QRect r = Rect();
    const int frame = FrameIndex();
    const int stride = FrameStride();
    const QColor textColor = IsEnabled() ? QColor::fromRgba(TextColor() | 0xFF000000u) : QColor::fromRgba(0xFF808080u);
    PainterSave save(painter);
    painter.setFont(Font());

    if (buttonStyle_ & (DXBS_CHECKBOX | DXBS_RADIO)) {
        const int index = frame + (checked_ ? 4 : 0);
        if (!skin_.isNull() && stride > 0)
            painter.drawImage(QPoint(r.left(), r.top() + (r.height() - PictureSize(skin_).height()) / 2), skin_,
                              PictureRect(skin_, QRect(index * stride, 0, stride, PictureSize(skin_).height())));
        const int x = r.left() + stride + gap_;
        if (buttonStyle_ & DXBS_ICONRIGHT) {
            if (!icon_.isNull())
                painter.drawImage(QPoint(x, r.top() + (r.height() - PictureSize(icon_).height()) / 2), icon_);
        } else if (!Text().isEmpty()) {
            painter.setPen(textColor);
            painter.drawText(QRect(x, r.top(), r.right() + 1 - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             Text());
        }
        return;
    }

    if (!skin_.isNull() && stride > 0) {
        const int x0 = frame * stride;
        const int h = PictureSize(skin_).height();
        if (leftCap_ > 0)
            painter.drawImage(QPoint(r.left(), r.top()), skin_, PictureRect(skin_, QRect(x0, 0, leftCap_, h)));
        const int middleWidth = r.width() - leftCap_ - rightCap_;
        if (middle_ > 0 && middleWidth > 0)
            painter.fillRect(QRect(r.left() + leftCap_, r.top(), middleWidth, h),
                             QBrush(MiddleTile(skin_, QRect(x0 + leftCap_, 0, middle_, h))));
        if (rightCap_ > 0)
            painter.drawImage(QPoint(r.left() + r.width() - rightCap_, r.top()), skin_,
                              PictureRect(skin_, QRect(x0 + leftCap_ + middle_, 0, rightCap_, h)));
    }
    if (buttonStyle_ & DXBS_ICONRIGHT) {
        if (!icon_.isNull())
            painter.drawImage(QPoint(r.left() + stride + gap_, r.top() + (r.height() - PictureSize(icon_).height()) / 2), icon_);
        return;
    }
    if (Text().isEmpty())
        return;
    painter.setPen(textColor);
    QRect area = r.translated(0, 1);
    if (buttonStyle_ & DXBS_TEXTRIGHT)
        area.setLeft(r.left() + stride + gap_);
    painter.drawText(area, Qt::AlignCenter, Text());
}

void CDxButton::OnDestroy()
{
    skin_ = QImage();
    icon_ = QImage();
    CBasicItem::OnDestroy();
}

void CDxButton::OnKeyDown(int key)
{
    if (key == VK_RETURN || key == VK_SPACE)
        SendCommand();
}

/*
 * Press and release:
 *   down (enabled)   capture the mouse, remember the press; fire on press: checked, and
 *                    the command now if the point is inside; then pressed
 *   up, no press     pressed cleared, nothing else (disabled, or pressed elsewhere)
 *   up after press   capture released, pressed cleared; toggle flips checked wherever the
 *                    mouse is; check box flips and radio sets checked only inside; the
 *                    command goes out only inside (never again for fire on press)
 */
void CDxButton::Press(QPoint point)
{
    if (!IsEnabled())
        return;
    if (IUILord* lord = Lord())
        lord->SetCaptureItem(this);
    pressStarted_ = true;
    SetState(STATE_PRESSED, true);
    RepaintIfHot();
    if (buttonStyle_ & DXBS_FIREONPRESS) {
        checked_ = true;
        Invalidate();
        if (Contains(point))
            SendCommand();  // last: the owner may act on the command at once
    }
}

void CDxButton::OnLButtonDown(QPoint point)
{
    Press(point);
}

void CDxButton::OnLButtonDblClk(QPoint point)
{
    Press(point);
}

void CDxButton::OnLButtonUp(QPoint point)
{
    if (!IsEnabled() || !pressStarted_) {
        SetState(STATE_PRESSED, false);
        return;
    }
    pressStarted_ = false;
    if (IUILord* lord = Lord())
        lord->ReleaseCaptureItem(this);
    SetState(STATE_PRESSED, false);
    const bool inside = Contains(point);
    if (buttonStyle_ & DXBS_TOGGLE)
        checked_ = !checked_;
    if ((buttonStyle_ & DXBS_CHECKBOX) && inside)
        checked_ = !checked_;
    if ((buttonStyle_ & DXBS_RADIO) && inside && !checked_)
        checked_ = true;
    Invalidate();
    if (!(buttonStyle_ & DXBS_FIREONPRESS) && inside)
        SendCommand();  // last: the owner may act on the command at once
}

void CDxButton::OnCaptureChanged()
{
    // The window lost the mouse in mid-press: the press is over, without a command.
    pressStarted_ = false;
    SetState(STATE_PRESSED, false);
    RepaintIfHot();
}

void CDxButton::SendCommand()
{
    if (CBasicItem* parent = Parent())
        parent->SendMessage(WM_COMMAND, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(this));
}

} // namespace qn::Dxui
