/*
 * Draws and places the share dialogs' common frame. Construction fixes the size and window flags,
 * PaintFace fills the face and border, and the static helpers set font, weight and colour for one
 * line of text. The first show centres the dialog on its owner's window, or on the primary screen
 * when there is no owner.
 */
#include "share/CFlatDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace qn {

namespace {

void DrawText(QPainter& painter, const QRect& box, const QString& text, bool bold, COLORREF color)
{
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(ToQColor(color));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

} // namespace

CFlatDialog::CFlatDialog(QWidget* owner, QSize size)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setModal(true);
    setFixedSize(size);
    // Tells Qt the widget paints every pixel itself, so the background is not erased before each
    // paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CFlatDialog::DrawTitle(QPainter& painter, const QRect& box, const QString& text)
{
    DrawText(painter, box, text, true, kTitleColor);
}

void CFlatDialog::DrawBody(QPainter& painter, const QRect& box, const QString& text)
{
    DrawText(painter, box, text, false, kBodyColor);
}

void CFlatDialog::PaintFace(QPainter& painter) const
{
    painter.fillRect(rect(), Qt::white);
    painter.setPen(ToQColor(kBorderColor));
    // Shrunk by one so the pen's right and bottom edges land inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CFlatDialog::showEvent(QShowEvent* event)
{
    // Centred only on the first show, before the base class shows it; later shows keep the current
    // position.
    if (!centred_) {
        centred_ = true;
        CentreOnOwner();
    }
    QDialog::showEvent(event);
}

void CFlatDialog::CentreOnOwner()
{
    QRect frame(QPoint(0, 0), size());
    if (QWidget* owner = parentWidget()) {
        frame.moveCenter(owner->window()->frameGeometry().center());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    move(frame.topLeft());
}

} // namespace qn
