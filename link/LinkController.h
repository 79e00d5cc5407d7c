#pragma once
// The cloud-input half of the main window: starts and stops the session
// client, runs the link state machine with its five timers, shows the scan
// dialog, and carries the phone's requests to the canvas and the letter.
// The main window owns it and forwards its link messages to it.
#include "link/ILinkRequestSink.h"
#include "platform/MessageRegistry.h"
#include "link/LinkState.h"
#include "link/LinkQueue.h"
#include "platform/FixedTimers.h"
#include "platform/MessagePort.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;

namespace qn {

class CDeviceChangeDlg;
class LetterEditor;
class CStage;
class CStateIcon;
class ILinkScanDialog;
class LinkEndpoints;
class qn_client;

class LinkController : public QObject, public ILinkRequestSink {
public:
    // Pictures of the mode buttons.
    static constexpr int kCloudOffPicture = 114;  // "switch to cloud input"
    static constexpr int kCloudOnPicture = 142;
    static constexpr int kMouseOffPicture = 115;  // "switch to mouse input"
    static constexpr int kMouseOnPicture = 143;

    struct Parts {
        QWidget* window = nullptr;      // owner of the dialogs; restored before a re-show
        MessagePort* port = nullptr;    // receives UM_LINK_NOTIFY
        CStage* stage = nullptr;
        LetterEditor* editor = nullptr; // the letter-editing rules the phone's keys follow
        CStateIcon* cloudInput = nullptr;
        CStateIcon* mouseInput = nullptr;
    };

    LinkController(Parts parts, std::unique_ptr<LinkEndpoints> endpoints, std::unique_ptr<ILinkScanDialog> scan);
    ~LinkController() override;

    // UM_LINK_NOTIFY, UM_LINK_RETRY, UM_LINK_CHANGE_DEVICE, the device pop-up's
    // UM_STATEICON_HOVER/LEAVE and UM_POPUP_AUTOHIDE; false for other messages.
    bool OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam);

    void StartLink();
    void StopLink();
    // Main window destruction: leaves cloud input without a statistic and
    // closes the scan dialog.
    void OnWindowDestroy();
    // Ends the scan dialog with "closed" if it is open (quit requests).
    void EndScanDialog();
    // The ink colour (0x00BBGGRR), passed on to the phone page.
    void SetInkColor(std::uint32_t colorRef);
    static std::string InkHex(std::uint32_t colorRef);

    // State, for the main window and tests.
    int State() const { return state_; }
    bool CloudMode() const { return cloudMode_; }
    bool GuestOnline() const { return guestOnline_; }
    bool HasClient() const { return client_ != nullptr; }
    std::string RoomId() const;
    const std::string& QrText() const { return qrText_; }
    bool TimerActive(int id) const { return timers_.IsActive(id); }
    bool ScanDialogOpen() const;
    ILinkScanDialog* ScanDialog() const { return scan_.get(); }
    CDeviceChangeDlg* DevicePopup() const { return popup_.get(); }
    LinkQueue& Queue() { return queue_; }
    LinkEndpoints& Endpoints() { return *endpoints_; }
    ILinkRequestSink& Sink() { return *this; }

    // ILinkRequestSink: what the phone's requests do.
    void AddStrokes(const InkStrokeList& strokes) override;
    void CommitGlyph() override;
    void KeySpace() override;
    void KeyLineBreak() override;
    void KeyDelete() override;
    void CopyAndSend() override;
    void SetGuestOnline(bool online) override;
    void RestartGuestIdleTimer() override;

private:
    void OnTimer(int id);
    void OnLinkNotify(LinkNotifyCode what);
    void OnRetry();
    void ReshowScanDialog();
    // Runs ReshowScanDialog once the current handler has returned, so that a
    // timer whose handler opened the dialog keeps firing while it is open.
    void ReshowLater();
    void SetState(int state);
    void DestroyClient();
    void ShowDevicePopup();
    void HideDevicePopupUnlessOver(bool overPopup);

    Parts parts_;
    std::unique_ptr<LinkEndpoints> endpoints_;
    std::unique_ptr<ILinkScanDialog> scan_;
    LinkQueue queue_;
    FixedTimers timers_;
    std::unique_ptr<CDeviceChangeDlg> popup_;
    std::unique_ptr<qn_client> client_;
    std::uintptr_t clientSerial_ = 0;  // tells notifications of an earlier client apart
    std::string qrText_;
    std::string ink_ = InkHex(0);
    int state_ = LinkIdle;
    bool cloudMode_ = false;
    bool closing_ = false;
    bool guestOnline_ = false;
    bool exiting_ = false;
    bool starting_ = false;  // the scan dialog of a start is open
};

} // namespace qn
