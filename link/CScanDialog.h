#pragma once
// The modal pairing dialog: shows the QR code of the phone page URL, or a broken
// code with the spinner and the state's message while no live code exists.
//
// Use from the main window:
//   CScanDialog dialog(mainWindow, &mainPort);      // lives as long as the main window
//   dialog.SetState(LinkConnecting);                // before every run, and on changes
//   int r = dialog.exec();                          // 1 phone joined, 2 closed
//   dialog.SetQrText(url);  dialog.SetState(LinkWaitingForPhone);   // while it runs
//   dialog.done(CScanDialog::kPhoneJoined);         // the phone came
//   dialog.done(CScanDialog::kClosed);              // the program ends it
// A click on the failed dialog (state 4) posts UM_LINK_RETRY (wParam 0) to the port.
#include "link/qr/CQrEncoder.h"
#include "link/LinkState.h"
#include "ui/dxui/CUILord.h"

#include <QDialog>
#include <QImage>
#include <memory>
#include <string_view>

namespace qn {

class FixedTimers;
class MessagePort;

namespace Dxui {
class CDxButton;
}

class CScanDialog : public Dxui::CUILord<CScanDialog, QDialog> {
public:
    static constexpr int kPhoneJoined = 1;
    static constexpr int kClosed = 2;
    static constexpr int kCloseItemId = 154;
    static constexpr int kWidth = 254;
    static constexpr int kHeight = 251;

    // `owner` may be null (centred on the screen then); `ownerPort` receives UM_LINK_RETRY.
    CScanDialog(QWidget* owner, MessagePort* ownerPort);
    ~CScanDialog() override;

    // Link state 0..4 (LinkState). While the dialog is open, states 1 and 3 restart
    // the spinner at frame 11 and the others stop it.
    void SetState(int state);
    int State() const { return state_; }
    // Encodes the pairing URL (UTF-8) into the code the dialog draws in state 2.
    bool SetQrText(std::string_view utf8Text);
    CQrEncoder& QrEncoder() { return *encoder_; }
    // -1 while no spinner runs, else 0..11.
    int SpinnerFrame() const { return spinnerFrame_; }
    bool IsOpen() const { return isVisible(); }

    // Where the code goes: module size 132 div N, size N x S, top-left corner.
    struct QrPlacement {
        int moduleSize;
        int codeSize;
        int x;
        int y;
    };
    static QrPlacement PlaceQr(int moduleCount, int clientHeight);
    // Whether a click at `p` asks for a retry (strictly inside the veiled area).
    static bool IsRetryPoint(QPoint p, QSize client);

    // Results other than 1 count as closed.
    void done(int result) override;
    // Escape or the window manager's close: closed.
    void reject() override;

protected:
    void PaintSelf(QPainter& painter) override;
    LRESULT OnCommand(int id, Dxui::CBasicItem* from) override;
    void OnLButtonDown(QPoint point) override;
    void showEvent(QShowEvent* event) override;

private:
    void InitDialog();
    void OnTimer(int id);
    void StartSpinner();
    void StopSpinner();
    void DrawCode(QPainter& painter, int clientHeight);

    MessagePort* ownerPort_;
    std::unique_ptr<CQrEncoder> encoder_;
    std::unique_ptr<FixedTimers> timers_;
    QImage frame_;
    QImage placeholder_;
    QImage veil_;
    QImage spinner_;
    QImage logo_;
    QImage header_;
    QImage messages_[5];
    Dxui::CDxButton* closeItem_ = nullptr;
    int spinnerFrame_ = -1;
    int state_ = LinkIdle;
    bool initialised_ = false;
};

} // namespace qn
