/*
 * Builds a pop-up list of share targets, sizes its rows from the font and icon sizes, paints them
 * over a stretched frame picture and turns mouse actions into messages for its owner. The
 * constructor fills items_ from ShareTargets and then runs Layout, which fixes every row rectangle
 * and the widget's size. HitTest, Paint and the mouse handlers all rely on those rectangles. Mouse
 * moves set hovered_ and arm tracking_. A left release on a row hides the menu, posts the picked
 * id and clears the state; leaving the widget after a move hides it and posts the leave message.
 */
#include "share/CShareMenu.h"

#include "paper/LoadPngResource.h"
#include "platform/MessagePort.h"
#include "platform/MessageRegistry.h"
#include "share/ShareTargets.h"
#include "ui/dxui/NineSlice.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace qn {

CShareMenu::CShareMenu(QWidget* owner, MessagePort* notify)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                         Qt::NoDropShadowWindowHint),
      notify_(notify)
{
    // Shown without activation and with no focus policy, so opening the menu leaves keyboard focus
    // where it was; mouse tracking delivers moves with no button held, which drives the hover
    // highlight.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    font_ = QFont(QStringLiteral("SimSun"));
    font_.setPixelSize(12);
    font_.setWeight(QFont::Normal);
    LoadPngResource(frame_, kFramePicture);
    BuildItems();
    Layout();
}

void CShareMenu::BuildItems()
{
    // Rows follow the order MenuIds gives; an icon that stays null is simply skipped by Paint.
    for (int id : ShareTargets::MenuIds()) {
        const ShareTargets::Target* target = ShareTargets::Find(id);
        Item item;
        item.id = id;
        item.text = QString::fromUtf16(target->menuText);
        LoadPngResource(item.icon, target->iconPicture);
        items_.push_back(item);
    }
}

/*
 * Rows 24 pixels high from y = 1; icon at x 7, centred in the row; text 5
 * pixels right of the icon, centred; width = widest (text x + text width + 9);
 * every row spans x 1 .. width - 1; height = last row's bottom + 3.
 */
void CShareMenu::Layout()
{
    const QFontMetrics metrics(font_);
    int top = 1;
    int menuWidth = 0;
    for (Item& item : items_) {
        // An empty label gets a zero size, so its row is sized from the icon alone. Example: a
        // 16-wide icon and 40-wide text put the text at x 7 + 16 + 5 = 28 and need a menu width of
        // at least 28 + 40 + 9 = 77.
        const QSize text = item.text.isEmpty() ? QSize(0, 0) : QSize(metrics.horizontalAdvance(item.text), metrics.height());
        const QSize icon = PictureSize(item.icon);
        // A 16-pixel icon in a 24-pixel row starting at top 1 lands at y 1 + (24 - 16) / 2 = 5.
        item.iconPos = QPoint(7, top + (kRowHeight - icon.height()) / 2);
        item.textPos = QPoint(7 + icon.width() + 5, top + (kRowHeight - text.height()) / 2);
        item.textSize = text;
        item.row = QRect(QPoint(1, top), QPoint(83, top + kRowHeight - 1));
        menuWidth = std::max(menuWidth, item.textPos.x() + text.width() + 9);
        top += kRowHeight;
    }
    // The width is only known after every label is measured, so this second pass stretches all
    // rows to menuWidth - 2; a widest need of 77 gives a 77-pixel widget whose rows end at x 75.
    for (Item& item : items_)
        item.row.setRight(menuWidth - 2);
    // Three rows leave top at 1 + 3 × 24 = 73, so the widget is 76 pixels high.
    setFixedSize(menuWidth, top + 3);
}

int CShareMenu::HitTest(QPoint point) const
{
    // Rows do not overlap, so the first match is the only one; points on the border around the
    // rows fall in no row and give -1.
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].row.contains(point))
            return int(i);
    }
    return -1;
}

void CShareMenu::DrawFrame(QPainter& painter, const QImage& frame, const QRect& target)
{
    const QSize size = PictureSize(frame);
    // A 30 x 30 frame gives 10 x 10 corners; integer division drops any remainder, so a 32-pixel
    // side still gives 10.
    Dxui::DrawNineSlice(painter, frame, target, QSize(size.width() / 3, size.height() / 3));
}

QImage CShareMenu::Render() const
{
    // Starts fully transparent so the frame's alpha survives, as it does on the translucent
    // window.
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    Paint(p);
    return picture;
}

void CShareMenu::Paint(QPainter& p) const
{
    DrawFrame(p, frame_, rect());
    p.setFont(font_);
    p.setPen(ToQColor(kTextColor));
    for (size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        // The highlight is inset one pixel on every side of the row.
        if (int(i) == hovered_)
            p.fillRect(item.row.adjusted(1, 1, -1, -1), ToQColor(kHoverColor));
        if (!item.icon.isNull())
            p.drawImage(item.iconPos, item.icon);
        p.drawText(QRect(item.textPos, item.textSize), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, item.text);
    }
}

void CShareMenu::paintEvent(QPaintEvent*)
{
    // Straight onto the translucent window (cleared before each paint), at the screen's resolution.
    QPainter p(this);
    Paint(p);
}

void CShareMenu::mouseMoveEvent(QMouseEvent* event)
{
    // update runs only when the hovered row changes, so moves within one row cause no repaint.
    const int row = HitTest(event->position().toPoint());
    if (row != hovered_) {
        hovered_ = row;
        update();
    }
    // Set on every move, so a leave counts only after the pointer has been inside; a leave before
    // any move is ignored.
    tracking_ = true;
}

void CShareMenu::mousePressEvent(QMouseEvent* event)
{
    // Recorded for Pressed(); the release below picks the row under the pointer at release time,
    // not this one.
    if (event->button() == Qt::LeftButton)
        pressed_ = HitTest(event->position().toPoint());
}

void CShareMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = HitTest(event->position().toPoint());
    if (row < 0)
        return;   // the border: the menu stays
    // Cleared before hide so any leave event that follows the hide returns early and only the pick
    // message is sent.
    tracking_ = false;
    hide();
    // The owner receives the target's id from ShareTargets, not the row index.
    if (notify_)
        notify_->Post(UM_SHARE_MENU_PICK, items_[size_t(row)].id);
    Reset();
}

void CShareMenu::leaveEvent(QEvent*)
{
    if (!tracking_)
        return;
    tracking_ = false;
    // Reset before hide clears the highlight, so the next showing starts unhighlighted.
    Reset();
    hide();
    if (notify_)
        notify_->Post(UM_SHARE_MENU_LEFT);
}

void CShareMenu::Reset()
{
    hovered_ = -1;
    pressed_ = -1;
    update();
}

} // namespace qn
