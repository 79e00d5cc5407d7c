#pragma once
// The pop-up offered while cloud input is on and the pointer rests on the
// cloud-input button: "云端输入设备 / 已连接" with a change-device item and a close
// item. It never takes the keyboard focus. Change device posts
// UM_LINK_CHANGE_DEVICE to the main window and hides; close hides; the pointer
// leaving posts UM_POPUP_AUTOHIDE (the main window decides whether to hide).
#include "ui/dxui/CUILord.h"

#include <QImage>
#include <QWidget>

namespace qn {

class MessagePort;

class CDeviceChangeDlg : public Dxui::CUILord<CDeviceChangeDlg, QWidget> {
public:
    static constexpr int kWidth = 214;
    static constexpr int kHeight = 151;
    static constexpr int kChangeDeviceItemId = 145;
    static constexpr int kCloseItemId = 154;

    // `owner` is the main window: it runs application modal, and only its own
    // windows take input meanwhile, so the pop-up must belong to it.
    explicit CDeviceChangeDlg(MessagePort* mainPort, QWidget* owner = nullptr);

    // Top-left corner for a pop-up of `popup` size beside a button (both in screen
    // coordinates) on `monitor`: right edges aligned, kept on the monitor
    // horizontally, above the button, or below it when there is no room above.
    static QPoint Placement(const QRect& button, const QRect& monitor, QSize popup = {kWidth, kHeight});
    // Places the pop-up beside the button on the monitor nearest to it and shows it
    // topmost without activating it.
    void ShowBeside(const QRect& buttonScreenRect);
    // Whether the pointer is over the pop-up now.
    bool IsPointerOver() const;

protected:
    void PaintSelf(QPainter& painter) override;
    LRESULT OnCommand(int id, Dxui::CBasicItem* from) override;
    void leaveEvent(QEvent* event) override;

private:
    MessagePort* mainPort_;
    QImage frame_;
    QImage caption_;
};

} // namespace qn
