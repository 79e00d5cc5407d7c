#pragma once
// Button item drawn from a skin of frames side by side (normal, hover, pressed,
// disabled; check boxes and radio buttons hold four more for the checked look).
// A click sends WM_COMMAND (wParam = id, lParam = this button) to the parent.
#include "ui/dxui/CBasicItem.h"

#include <QImage>

namespace qn::Dxui {

// Button style bits.
inline constexpr std::uint32_t DXBS_TEXTOVER = 0x20, DXBS_TEXTRIGHT = 0x40, DXBS_ICONRIGHT = 0x80,
                               DXBS_TOGGLE = 0x200, DXBS_FIREONPRESS = 0x400, DXBS_CHECKBOX = 0x800,
                               DXBS_RADIO = 0x1000, DXBS_STATIC = 0x2000;

class CDxButton : public CBasicItem {
public:
    CDxButton() = default;

    // Four frames; the left cap becomes one frame wide. Resizes to the content when
    // the item sizes to content.
    void SetSkin(const QImage& skin);
    const QImage& Skin() const { return skin_; }
    int FrameCount() const { return frameCount_; }
    // Widths of the three parts of one frame (left cap, repeated middle, right cap).
    void SetFrameParts(int leftCap, int middle, int rightCap);
    int FrameStride() const { return leftCap_ + middle_ + rightCap_; }
    void SetGap(int gap) { gap_ = gap; }
    void SetIcon(const QImage& icon);
    void SetButtonStyle(std::uint32_t style) { buttonStyle_ = style; }
    std::uint32_t ButtonStyle() const { return buttonStyle_; }
    void SetChecked(bool checked);
    bool IsChecked() const { return checked_; }
    // Further captions and tooltips kept for the owner (0..4).
    void SetString(int index, const QString& text);
    QString String(int index) const;

    // The frame this button draws now (before the +4 of checked check boxes).
    int FrameIndex() const;
    void SizeToContent() override;

protected:
    void PaintSelf(QPainter& painter) override;
    void OnDestroy() override;
    void OnKeyDown(int key) override;
    void OnLButtonDown(QPoint point) override;
    void OnLButtonDblClk(QPoint point) override;
    void OnLButtonUp(QPoint point) override;
    void OnCaptureChanged() override;

private:
    void SendCommand();
    void Press(QPoint point);
    QSize TextSize() const;

    QImage skin_;
    int frameCount_ = 0;
    int leftCap_ = 0;
    int middle_ = 0;
    int rightCap_ = 0;
    int gap_ = 0;
    std::uint32_t buttonStyle_ = 0;
    bool checked_ = false;
    bool pressStarted_ = false;
    QImage icon_;
    QString strings_[5];
};

} // namespace qn::Dxui
