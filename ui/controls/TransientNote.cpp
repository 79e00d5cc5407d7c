/*
 * Shows a self-hiding rounded note along its parent's bottom edge. Show sets the text, sizes and
 * places the note, raises it and starts a single-shot timer whose timeout calls Hide; ShowSticky
 * stops that timer so the note stays until Hide. Place and paintEvent use the same font and
 * padding, so the measured height fits the drawn text.
 */
#include "ui/controls/TransientNote.h"

#include <QFontMetrics>
#include <QPainter>

namespace qn {
namespace {

constexpr int kPadding = 8;
constexpr int kMargin = 10;

QFont NoteFont()
{
    QFont font(QStringLiteral("SimSun"));
    font.setPixelSize(12);
    return font;
}

} // namespace

TransientNote::TransientNote(QWidget* parent) : QWidget(parent)
{
    // Mouse events pass through to the widgets below, so the note never blocks clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TransientNote::Hide);
    hide();
}

void TransientNote::Show(const QString& text, int ms)
{
    text_ = text;
    Place();
    show();
    raise();
    update();
    timer_.start(ms);
}

void TransientNote::ShowSticky(const QString& text)
{
    Show(text);
    // Show has just restarted the timer; stopping it here keeps the note up until Hide.
    timer_.stop();
}

void TransientNote::Hide()
{
    timer_.stop();
    hide();
}

void TransientNote::Place()
{
    const QWidget* owner = parentWidget();
    if (!owner)
        return;
    const int width = owner->width() - 2 * kMargin;
    const QFontMetrics metrics(NoteFont());
    const QRect text = metrics.boundingRect(QRect(0, 0, width - 2 * kPadding, owner->height()),
                                            Qt::AlignCenter | Qt::TextWordWrap, text_);
    const int height = text.height() + 2 * kPadding;
    setGeometry(kMargin, owner->height() - kMargin - height, width, height);
}

void TransientNote::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 52, 44, 225));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setFont(NoteFont());
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(kPadding, kPadding, -kPadding, -kPadding), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

} // namespace qn
