/*
 * Runs the phone link on the main window's side. StartLink creates the session client, starts the
 * timers and blocks in the scan dialog's modal run until the phone joins or the run is closed;
 * StopLink undoes cloud mode. The network thread reports through UM_LINK_NOTIFY messages tagged
 * with a per-client serial and fills queue_, which the poll timer drains one request per tick into
 * the sink methods at the end. The watchdog, session-expiry and guest-idle timers move state_, and
 * SetState mirrors each change to the dialog. closing_ marks a close this side asked for.
 */
#include "link/LinkController.h"

#include "host/Log.h"
#include "host/ReportWork.h"
#include "letter/CStage.h"
#include "letter/LetterEditor.h"
#include "link/DispatchCloudRequest.h"
#include "link/ILinkScanDialog.h"
#include "link/LinkEndpoints.h"
#include "platform/MessageRegistry.h"
#include "link/CDeviceChangeDlg.h"
#include "ui/controls/CStateIcon.h"
#include "ui/controls/ColorRef.h"
#include "link/qn_client.h"

#include <QCursor>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>

namespace qn {

LinkController::LinkController(Parts parts, std::unique_ptr<LinkEndpoints> endpoints,
                               std::unique_ptr<ILinkScanDialog> scan)
    : parts_(parts), endpoints_(std::move(endpoints)), scan_(std::move(scan)),
      timers_([this](int id) { OnTimer(id); }, this)
{
}

LinkController::~LinkController()
{
    // Timers stop first so that no tick runs against a client being destroyed. The client goes
    // without StopLink, so no event is recorded and the buttons are left as they are.
    timers_.KillAll();
    if (client_) {
        exiting_ = true;
        closing_ = true;
        DestroyClient();
    }
}

bool LinkController::ScanDialogOpen() const { return scan_ && scan_->IsOpen(); }

std::string LinkController::RoomId() const { return client_ ? client_->room_id() : std::string(); }

void LinkController::SetState(int state)
{
    state_ = state;
    if (scan_)
        scan_->SetLinkState(state);
}

// Disconnects and destroys the session client; an exception is logged and the
// window carries on without a client. The client is destroyed in every case:
// its destructor joins the network thread, so nothing of it calls into the
// queue or the message port afterwards.
void LinkController::DestroyClient()
{
    // On an exception only state_ is reset, without telling the dialog; the reset of the client
    // still runs.
    try {
        if (client_)
            client_->disconnect();
    } catch (...) {
        Log(64, kLogQuillnote, L"Exception occured when delete qn_client");
        state_ = LinkIdle;
    }
    client_.reset();
}

// ---- start and stop -------------------------------------------------------

void LinkController::StartLink()
{
    if (cloudMode_ || client_)
        return;  // cloud input is on, or a start is under way
    endpoints_->Ensure();
    try {
        client_ = std::make_unique<qn_client>();
    } catch (const std::exception& e) {
        Log(64, kLogQuillnote, L"Exception occured when new qn_client : %S.", e.what());
    } catch (...) {
        Log(64, kLogQuillnote, L"Exception occured when new qn_client.");
    }
    // The cloud button stays disabled for the whole start and is re-enabled at once if no client
    // could be made.
    parts_.cloudInput->SetDisabled(true);
    if (!client_) {
        parts_.cloudInput->SetDisabled(false);
        return;
    }
    // While the code is shown, mouse input can still be chosen; the last choice wins.
    parts_.mouseInput->SetDisabled(false);
    starting_ = true;
    closing_ = false;  // a new session starts with no close of ours pending
    // Each client gets a new serial, carried in its notifications' lParam, so OnMessage can drop
    // notifications from an earlier client.
    client_->set_window(parts_.port, static_cast<std::intptr_t>(++clientSerial_));
    client_->set_queue(&queue_);
    // The stored ink colour reaches the new client before it connects.
    client_->set_ink(ink_);
    client_->connect(endpoints_->RelayUrl());

    state_ = LinkConnecting;
    timers_.Set(TIMER_CONNECT_WATCHDOG, TIMER_CONNECT_WATCHDOG_MS);
    SetState(LinkConnecting);
    timers_.Set(TIMER_LINK_POLL, TIMER_LINK_POLL_MS);
    // The queue is emptied so the poll does not drain requests left over from an earlier session.
    queue_.Clear();

    // Blocks until the dialog's run ends. SetGuestOnline(true) ends it as joined; EndScanDialog,
    // the close item or Escape end it as closed. Notifications and timers are still handled
    // meanwhile. Without a dialog, the start counts as closed.
    const int result = scan_ ? scan_->RunModal() : ILinkScanDialog::kClosed;
    starting_ = false;
    // A closed run undoes the start: the client is destroyed, the poll stops, the cloud button is
    // re-enabled and the mouse button is disabled again.
    if (result != ILinkScanDialog::kPhoneJoined) {
        parts_.mouseInput->SetDisabled(true);
        closing_ = true;
        DestroyClient();
        state_ = LinkIdle;
        parts_.cloudInput->SetDisabled(false);
        timers_.Kill(TIMER_LINK_POLL);
        return;
    }
    if (!client_)
        return;  // the window went away while the dialog was open

    cloudMode_ = true;
    parts_.stage->SetLinkMode(true);
    parts_.cloudInput->SetPicture(kCloudOnPicture);
    parts_.cloudInput->SetDisabled(true);
    parts_.mouseInput->SetDisabled(false);
    parts_.mouseInput->SetPicture(kMouseOffPicture);
    if (parts_.window)
        parts_.window->update();
    RecordEvent({{L"Status", L"ModeStat"}, {L"Cloud", L"True"}});
}

void LinkController::StopLink()
{
    if (!cloudMode_) {
        if (starting_)
            EndScanDialog();  // the start ends without a phone
        return;
    }
    // Any reshown dialog is ended first. Its run then returns kClosed to ReshowScanDialog, whose
    // own StopLink call finds cloud mode already off.
    EndScanDialog();
    if (client_) {
        closing_ = true;
        DestroyClient();
        state_ = LinkIdle;
    }
    timers_.Kill(TIMER_LINK_POLL);
    cloudMode_ = false;
    if (popup_)
        popup_->hide();
    parts_.stage->SetLinkMode(false);
    parts_.cloudInput->SetDisabled(false);
    parts_.cloudInput->SetPicture(kCloudOffPicture);
    parts_.mouseInput->SetDisabled(true);
    parts_.mouseInput->SetPicture(kMouseOnPicture);
    if (parts_.window)
        parts_.window->update();
    // exiting_ comes from the window's destruction, which records no mode change.
    if (!exiting_)
        RecordEvent({{L"Status", L"ModeStat"}, {L"Cloud", L"False"}});
}

void LinkController::OnWindowDestroy()
{
    if (client_) {
        exiting_ = true;
        StopLink();
    }
    // Ends a dialog that is still running even when no client exists.
    EndScanDialog();
}

void LinkController::EndScanDialog()
{
    if (scan_ && scan_->IsOpen())
        scan_->EndModal(ILinkScanDialog::kClosed);
}

std::string LinkController::InkHex(std::uint32_t colorRef)
{
    // Eight bytes hold '#', six hex digits and the terminator; red 255, green 128, blue 0 gives
    // "#ff8000".
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", ColorRefRed(colorRef), ColorRefGreen(colorRef), ColorRefBlue(colorRef));
    return text;
}

void LinkController::SetInkColor(std::uint32_t colorRef)
{
    // The colour is kept for clients started later and also passed at once to a running one.
    ink_ = InkHex(colorRef);
    if (client_)
        client_->set_ink(ink_);
}

void LinkController::ReshowScanDialog()
{
    // Reshows only in cloud mode, with a client, and with no dialog already open, so repeated
    // requests collapse into one run.
    if (!cloudMode_ || !client_ || !scan_ || scan_->IsOpen())
        return;
    if (parts_.window && parts_.window->isMinimized())
        parts_.window->showNormal();
    scan_->SetLinkState(state_);
    // kPhoneJoined keeps cloud mode; a closed run ends it.
    if (scan_->RunModal() == ILinkScanDialog::kClosed)
        StopLink();
}

void LinkController::ReshowLater()
{
    // Deferred to the event loop so the modal run does not start inside the message or timer
    // handler that asked for it.
    QTimer::singleShot(0, this, [this] { ReshowScanDialog(); });
}

// ---- messages ---------------------------------------------------------------

bool LinkController::OnMessage(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case UM_LINK_NOTIFY:
        // Late notifications of a client that is gone were handled when it went.
        if (client_ && LParamOf(UM_LINK_NOTIFY, lParam) == clientSerial_)
            OnLinkNotify(WParamOf(UM_LINK_NOTIFY, wParam));
        return true;
    case UM_LINK_RETRY:
        OnRetry();
        return true;
    case UM_LINK_CHANGE_DEVICE:
        // A 1 ms guest-idle timer sends a device change down the same path as an idle phone: the
        // guest is dismissed and the dialog is reshown.
        timers_.Set(TIMER_GUEST_IDLE, 1);
        return true;
    case UM_STATEICON_HOVER:
        if (WParamOf(UM_STATEICON_HOVER, wParam) == parts_.cloudInput->CommandId())
            ShowDevicePopup();
        return true;
    case UM_STATEICON_LEAVE:
        // Leaving the button hides the pop-up unless the pointer moved onto it. The pop-up's own
        // auto-hide keeps it open while the pointer is back over the button.
        HideDevicePopupUnlessOver(true);
        return true;
    case UM_POPUP_AUTOHIDE:
        HideDevicePopupUnlessOver(false);
        return true;
    default:
        return false;
    }
}

void LinkController::OnLinkNotify(LinkNotifyCode what)
{
    switch (what) {
    case LINK_NOTIFY_OPENED:
        timers_.Set(TIMER_SESSION_EXPIRE, TIMER_SESSION_EXPIRE_MS);
        // The pairing URL is the page URL with the room id appended. The session-expiry timer runs
        // from here until a phone joins.
        qrText_ = endpoints_->PageUrl() + client_->room_id();
        Log(32, kLogQuillnote, L"QRC: %S", qrText_.c_str());
        // The code first, so that the state change draws it.
        if (scan_)
            scan_->SetQrText(qrText_);
        SetState(LinkWaitingForPhone);
        break;
    case LINK_NOTIFY_FAILED:
        // Once the state is failed, further failures change nothing until a retry.
        if (state_ == LinkFailed)
            break;
        // A failure from any other state, such as waiting for the phone, restarts the watchdog and
        // records an exception event.
        if (state_ != LinkConnecting && state_ != LinkReconnecting) {
            // The room was lost: the phone (or the code) is gone until a new one exists.
            timers_.Set(TIMER_CONNECT_WATCHDOG, TIMER_CONNECT_WATCHDOG_MS);
            RecordEvent({{L"Status", L"Exception"}});
        }
        SetState(LinkReconnecting);
        ReshowLater();
        break;
    case LINK_NOTIFY_CLOSED:
        if (!closing_)
            break;  // the network thread reconnects by itself
        closing_ = false;
        SetState(LinkIdle);
        EndScanDialog();
        break;
    default:
        break;
    }
}

void LinkController::OnRetry()
{
    if (!client_)
        return;
    // A retry reconnects the existing client rather than making a new one, with a fresh watchdog.
    client_->connect(endpoints_->RelayUrl());
    timers_.Set(TIMER_CONNECT_WATCHDOG, TIMER_CONNECT_WATCHDOG_MS);
    SetState(LinkReconnecting);
    ReshowLater();
}

// ---- timers ---------------------------------------------------------------

void LinkController::OnTimer(int id)
{
    switch (id) {
    case TIMER_LINK_POLL:
        // One request per tick, so a backlog drains over several ticks.
        DrainOneCloudRequest(queue_, *this);
        break;
    case TIMER_GUEST_IDLE:
        guestOnline_ = false;
        // Killed on firing, so idleness is handled once until a request restarts the timer.
        timers_.Kill(TIMER_GUEST_IDLE);
        timers_.Set(TIMER_SESSION_EXPIRE, TIMER_SESSION_EXPIRE_IDLE_MS);
        if (client_) {
            client_->dismiss_guest();
            // Sending the same state again refreshes the dialog before it is reshown.
            SetState(state_);
            ReshowLater();
        }
        break;
    case TIMER_SESSION_EXPIRE:
        timers_.Kill(TIMER_SESSION_EXPIRE);
        // The session ends only while it still waits for a phone and none is online. closing_
        // marks the close as ours, so its closed notification is not treated as a drop to
        // reconnect from.
        if (state_ == LinkWaitingForPhone && !guestOnline_) {
            closing_ = true;
            if (client_)
                client_->disconnect();
            SetState(LinkIdle);
            EndScanDialog();
        }
        break;
    case TIMER_CONNECT_WATCHDOG:
        timers_.Kill(TIMER_CONNECT_WATCHDOG);
        // Having a code by the deadline counts as connected. Otherwise the client is disconnected
        // and the dialog shows the failed state, where a click retries.
        if (state_ == LinkWaitingForPhone)
            break;
        if (client_) {
            client_->disconnect();
            SetState(state_);
        }
        guestOnline_ = false;
        SetState(LinkFailed);
        break;
    default:
        timers_.Kill(id);  // 38184 and anything else: not a link timer
        break;
    }
}

// ---- device pop-up ---------------------------------------------------------

// Only offered while cloud input is on: the cloud-input button posts its hover
// only while disabled.
void LinkController::ShowDevicePopup()
{
    if (!cloudMode_)
        return;  // the button is disabled while a start is under way, too
    // Made on first use, owned by the main window and posting to its port.
    if (!popup_)
        popup_ = std::make_unique<CDeviceChangeDlg>(parts_.port, parts_.window);
    const QWidget* button = parts_.cloudInput;
    popup_->ShowBeside(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()));
}

// The pointer may travel between the button and the pop-up without closing it.
void LinkController::HideDevicePopupUnlessOver(bool overPopup)
{
    if (!popup_ || !popup_->isVisible())
        return;
    const QWidget* button = parts_.cloudInput;
    const bool stays = overPopup ? popup_->IsPointerOver() : button->rect().contains(button->mapFromGlobal(QCursor::pos()));
    if (!stays)
        popup_->hide();
}

// ---- phone requests ---------------------------------------------------------

void LinkController::AddStrokes(const InkStrokeList& strokes) { parts_.stage->AddStrokes(strokes); }

// These sink methods forward straight to the stage and editor; the poll timer calls them on the UI
// thread.
void LinkController::CommitGlyph() { parts_.stage->Commit(); }

void LinkController::KeySpace() { parts_.editor->Space(); }

void LinkController::KeyLineBreak() { parts_.editor->LineBreak(); }

void LinkController::KeyDelete() { parts_.editor->Delete(); }

void LinkController::CopyAndSend() { parts_.editor->Send(); }

void LinkController::SetGuestOnline(bool online)
{
    guestOnline_ = online;
    if (online) {
        timers_.Kill(TIMER_SESSION_EXPIRE);
        if (scan_ && scan_->IsOpen())
            scan_->EndModal(ILinkScanDialog::kPhoneJoined);
        Log(32, kLogQuillnote, L"Guest Online");
    } else {
        // A phone leaving restarts the expiry and offers the code again.
        timers_.Set(TIMER_SESSION_EXPIRE, TIMER_SESSION_EXPIRE_MS);
        ReshowLater();
        Log(32, kLogQuillnote, L"Guest Offline");
    }
}

void LinkController::RestartGuestIdleTimer() { timers_.Set(TIMER_GUEST_IDLE, TIMER_GUEST_IDLE_MS); }

} // namespace qn
