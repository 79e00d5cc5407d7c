#pragma once
// Shows a shared picture's address as a QR code with the instructions to scan
// it with WeChat's scanner ("扫一扫"). Always ends with 1 (close button or
// the window's close request).
#include "share/CFlatDialog.h"

#include <memory>
#include <string>

namespace qn {

class CButtonEx;
class CQrEncoder;

class CWeixinDialog : public CFlatDialog {
    Q_OBJECT
public:
    static constexpr int kCloseId = 1003;
    // Template 141: 166 x 183 dialog units of "MS Shell Dlg" 8.
    static constexpr QSize kSize{249, 297};

    CWeixinDialog(QWidget* owner, const std::string& text);
    ~CWeixinDialog() override;

    const CQrEncoder& Encoder() const { return *encoder_; }
    CButtonEx* CloseButton() const { return close_; }

    // Where the code is drawn for a symbol of `moduleCount` modules:
    // module size 200 / n, side n x size, centred, top at client bottom - 217.
    static QRect QrRect(int moduleCount, QSize client);

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<CQrEncoder> encoder_;
    CButtonEx* close_ = nullptr;
};

} // namespace qn
