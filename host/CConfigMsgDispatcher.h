#pragma once
// The message-centre user that serves the configuration instance: the three
// registered messages of the IME's configuration.
//   config change (copy-data, text = a change description, see ConfigChange.h)
//       → applied to the configuration instance as a whole, or refused
//   config reload → the instance drops what changes told it and reads its files again
//   clock change  → the clock store reads its deviation again
#include "host/IWinMsgCenter.h"

#include <cstdint>

namespace qn {

class CConfigureInst;
class IClockInst;

class CConfigMsgDispatcher final : public IWinMsgDispatcher {
public:
    static constexpr const char* kConfigChangeName = "WINMSG_CONFIG_CHANGE_{13F64E2E-776F-48ec-91BD-557F48B68F02}";
    static constexpr const char* kConfigReloadName = "WINMSG_CONFIG_RELOAD_{83FC6687-4411-4177-A050-7D82F8F5E872}";
    static constexpr const char* kClockChangeName = "WINMSG_CONFIG_CLOCKCHANGE_{CFD2312D-7AC6-49b3-A90E-7387A82234CD}";
    // Defined by the IME; nothing here uses it.
    static constexpr const char* kPassMessageName = "vantorpinyin_passmessage_id_{D24ACE95-FE27-469c-B2D6-517E9A671EB2}";

    // clock: the store the clock message reloads; null = the process-wide one (GetClockInst).
    explicit CConfigMsgDispatcher(CConfigureInst& config, IClockInst* clock = nullptr);

    bool Dispatch(std::uint32_t msg, WPARAM wParam, LPARAM lParam) override;

    std::uint32_t ConfigChangeMessage() const { return configChange_; }
    std::uint32_t ConfigReloadMessage() const { return configReload_; }
    std::uint32_t ClockChangeMessage() const { return clockChange_; }

private:
    CConfigureInst& config_;
    IClockInst* clock_;
    std::uint32_t configChange_;
    std::uint32_t configReload_;
    std::uint32_t clockChange_;
};

} // namespace qn
