/*
 * Routes messages from the message centre to the configuration instance and the clock store. The
 * three message numbers are registered from their names once, at construction, and compared on
 * each Dispatch. Returning false lets the centre offer the message to its next user.
 */
#include "host/CConfigMsgDispatcher.h"

#include "host/CClockInst.h"
#include "host/CConfigureInst.h"
#include "host/Log.h"
#include "host/RegisteredMessage.h"
#include "platform/Utf16.h"

namespace qn {

CConfigMsgDispatcher::CConfigMsgDispatcher(CConfigureInst& config, IClockInst* clock)
    : config_(config)
    , clock_(clock)
    , configChange_(RegisteredMessage::Register(kConfigChangeName))
    , configReload_(RegisteredMessage::Register(kConfigReloadName))
    , clockChange_(RegisteredMessage::Register(kClockChangeName))
{
}

bool CConfigMsgDispatcher::Dispatch(std::uint32_t msg, WPARAM, LPARAM lParam)
{
    if (msg == UM_WINMSG_COPYDATA) {
        const auto* data = reinterpret_cast<const WinMsgCopyData*>(lParam);
        // Copy-data carrying another tag is left for other users by returning false.
        if (!data || data->tag != configChange_)
            return false;
        Log(16, kLogMessenger, L"receive config change msg: %s", Utf16ToWide(data->text).c_str());
        config_.ApplyChange(data->text);
        return true;
    }
    if (msg == configReload_) {
        Log(16, kLogMessenger, L"receive config reload msg");
        config_.Reload();
        return true;
    }
    if (msg == clockChange_) {
        Log(16, kLogMessenger, L"receive clock change msg");
        (clock_ ? clock_ : GetClockInst())->Reload();
        config_.NotifyClockChanged();
        return true;
    }
    return false;
}

} // namespace qn
