/*
 * Encodes the given text as a QR code once at construction and paints its module matrix as black
 * squares near the dialog's bottom, under a title and two instruction lines. The close button,
 * Escape and the window's close request all end the dialog with 1.
 */
#include "share/CWeixinDialog.h"

#include "link/qr/CQrEncoder.h"
#include "ui/controls/CButtonEx.h"

#include <QCloseEvent>
#include <QPainter>

namespace qn {

namespace {

constexpr int kClosePicture = 154;

} // namespace

CWeixinDialog::CWeixinDialog(QWidget* owner, const std::string& text)
    : CFlatDialog(owner, kSize), encoder_(std::make_unique<CQrEncoder>())
{
    // Encoded once here; paintEvent only reads ModuleCount and Modules.
    encoder_->Encode(text);
    close_ = new CButtonEx(this, kCloseId);
    close_->setGeometry(214, 11, 24, 23);
    close_->SetImage(kClosePicture);
    close_->SetBackgroundColor(MakeColorRef(255, 255, 255));
    // Moved to 12 pixels from the right edge, replacing the x set just above.
    close_->move(width() - close_->width() - 12, 11);
    connect(close_, &CButtonEx::clickedId, this, [this] { done(1); });
}

CWeixinDialog::~CWeixinDialog() = default;

void CWeixinDialog::reject() { done(1); }

void CWeixinDialog::closeEvent(QCloseEvent* event)
{
    event->accept();
    done(1);
}

QRect CWeixinDialog::QrRect(int moduleCount, QSize client)
{
    if (moduleCount <= 0)
        return {};
    // An integer module size keeps squares sharp: 25 modules give d = 8 and a 200-pixel side, 29
    // give d = 6 and a 174-pixel side, and more than 200 give d = 0, an empty rectangle and no
    // code drawn.
    const int d = 200 / moduleCount;
    const int s = moduleCount * d;
    // In the 249 x 297 client a 200-pixel code sits at x (249 - 200) / 2 = 24, y 297 - 217 = 80.
    return QRect((client.width() - s) / 2, client.height() - 217, s, s);
}

void CWeixinDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintFace(p);
    const int n = encoder_->ModuleCount();
    const QRect code = QrRect(n, size());
    if (!code.isEmpty()) {
        // The module size is recovered from the width, which QrRect made exactly n times d.
        const int d = code.width() / n;
        p.fillRect(code, Qt::white);
        const CQrEncoder::Matrix& modules = encoder_->Modules();
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                if (modules[size_t(i)][size_t(j)])
                    p.fillRect(code.x() + j * d, code.y() + i * d, d, d, Qt::black);
            }
        }
    }
    const int right = width() - 1;
    DrawTitle(p, QRect(QPoint(12, 12), QPoint(right, 27)), QString::fromUtf16(u"分享到微信朋友圈"));
    DrawBody(p, QRect(QPoint(12, 36), QPoint(right, 51)), QString::fromUtf16(u"打开微信，点击底部的“发现”"));
    DrawBody(p, QRect(QPoint(12, 56), QPoint(right, 71)), QString::fromUtf16(u"使用“扫一扫”即可将网页分享至朋友圈"));
}

} // namespace qn
