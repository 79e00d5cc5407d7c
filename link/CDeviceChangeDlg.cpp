#include "link/CDeviceChangeDlg.h"

#include "platform/MessageRegistry.h"
#include "paper/LoadPngResource.h"
#include "platform/MessagePort.h"
#include "ui/dxui/CDxButton.h"
#include "ui/dxui/NineSlice.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace qn {

namespace {

constexpr int kFramePicture = 144;
constexpr int kCaptionPicture = 156;

// Adds a button item with its four-frame skin and anchors it.
void AddPictureItem(Dxui::CBasicItem& parent, int id, std::uint32_t rules, QMargins margins)
{
    auto* item = new Dxui::CDxButton;
    if (!parent.AddChild(item, QRect(0, 0, 1, 1), id))
        return;
    item->SetAnchor(rules, margins);
    QImage skin;
    if (LoadPngResource(skin, id) && !skin.isNull())
        item->SetSkin(skin);
}

} // namespace

CDeviceChangeDlg::CDeviceChangeDlg(MessagePort* mainPort, QWidget* owner)
    : CUILord(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      mainPort_(mainPort)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kWidth, kHeight);
    LoadPngResource(frame_, kFramePicture);
    LoadPngResource(caption_, kCaptionPicture);
    // Close cross in the top-right corner; change device centred near the bottom.
    AddPictureItem(*this, kCloseItemId, Dxui::ANCHOR_RIGHT | Dxui::ANCHOR_TOP, QMargins(0, 8, 8, 0));
    AddPictureItem(*this, kChangeDeviceItemId, Dxui::ANCHOR_CENTRE_H | Dxui::ANCHOR_BOTTOM, QMargins(50, 0, 0, 20));
    Relayout();
}

/*
 * Placement (screen coordinates, right and bottom exclusive):
 *   right edge = button's right edge; left of the monitor -> left edge = monitor's left;
 *   then past the monitor's right -> right edge = monitor's right
 *   bottom = button's top; top above the monitor -> top = button's bottom
 */
QPoint CDeviceChangeDlg::Placement(const QRect& button, const QRect& monitor, QSize popup)
{
    const int buttonRight = button.x() + button.width();
    const int monitorRight = monitor.x() + monitor.width();
    int x = buttonRight - popup.width();
    if (x < monitor.x())
        x = monitor.x();
    if (x + popup.width() > monitorRight)
        x = monitorRight - popup.width();
    int y = button.y() - popup.height();
    if (y < monitor.y())
        y = button.y() + button.height();
    return {x, y};
}

void CDeviceChangeDlg::ShowBeside(const QRect& buttonScreenRect)
{
    QScreen* screen = QGuiApplication::screenAt(buttonScreenRect.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect monitor = screen ? screen->geometry() : buttonScreenRect;
    move(Placement(buttonScreenRect, monitor, size()));
    show();
    raise();
}

bool CDeviceChangeDlg::IsPointerOver() const
{
    return isVisible() && frameGeometry().contains(QCursor::pos());
}

void CDeviceChangeDlg::PaintSelf(QPainter& painter)
{
    painter.fillRect(rect(), Qt::white);
    Dxui::DrawNineSlice(painter, frame_, rect(), 2);
    if (!caption_.isNull())
        painter.drawImage(QPoint(16, 25), caption_);
}

LRESULT CDeviceChangeDlg::OnCommand(int id, Dxui::CBasicItem*)
{
    if (id == kChangeDeviceItemId) {
        if (mainPort_)
            mainPort_->Post(UM_LINK_CHANGE_DEVICE);
        hide();
    } else if (id == kCloseItemId) {
        hide();
    }
    return 0;
}

void CDeviceChangeDlg::leaveEvent(QEvent* event)
{
    CUILord::leaveEvent(event);
    if (mainPort_)
        mainPort_->Post(UM_POPUP_AUTOHIDE);
}

} // namespace qn
