#pragma once
// The clock calibration store: the deviation in seconds between the local
// clock and a reference time, kept in <per-user data folder>/Time.ini,
// section "ClockCenter", key "Deviation" (integer, default 0).
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace qn {

class IClockInst {
public:
    virtual std::int32_t Deviation() const = 0;
    // referenceTime: seconds since 1970. False when `changed` is null or the
    // time is not positive. Otherwise the deviation (now - referenceTime,
    // taken as 0 below 120 seconds either way) is stored and written when it
    // differs from the stored one, and *changed tells whether it did.
    virtual bool CalibrateTimeDeviation(std::int64_t referenceTime, bool* changed) = 0;
    // Reads the deviation from the file again (another process calibrated).
    virtual void Reload() = 0;

protected:
    ~IClockInst() = default;
};

class CClockInst final : public IClockInst {
public:
    static constexpr std::int32_t kToleranceSeconds = 120;

    // The store of the IME's per-user data folder; tests give their own file and clock.
    CClockInst();
    explicit CClockInst(std::string iniPath, std::function<std::time_t()> now = {});

    std::int32_t Deviation() const override;
    bool CalibrateTimeDeviation(std::int64_t referenceTime, bool* changed) override;
    void Reload() override;

    const std::string& IniPath() const { return iniPath_; }

private:
    std::string iniPath_;
    std::function<std::time_t()> now_;
    mutable std::mutex mutex_;
    std::int32_t deviation_ = 0;
};

// The process-wide store, created (and read) on first use.
IClockInst* GetClockInst();

} // namespace qn
