/*
 * Keeps the clock deviation in memory behind a mutex. It is loaded from the ini file on
 * construction and on Reload, and updated by calibration, which writes the new value back to the
 * file only when it changed. The clock source can be injected and defaults to time(nullptr).
 */
#include "host/CClockInst.h"

#include "host/ImeFolders.h"
#include "host/Log.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"

#include <algorithm>
#include <climits>

namespace qn {
namespace {

constexpr const wchar_t* kSection = L"ClockCenter";
constexpr const wchar_t* kKey = L"Deviation";

} // namespace

CClockInst::CClockInst() : CClockInst(Folders::Join(ImeFolders::UserData(), "Time.ini")) {}

CClockInst::CClockInst(std::string iniPath, std::function<std::time_t()> now)
    : iniPath_(std::move(iniPath)), now_(now ? std::move(now) : [] { return std::time(nullptr); })
{
    Reload();
}

std::int32_t CClockInst::Deviation() const
{
    std::lock_guard lock(mutex_);
    return deviation_;
}

void CClockInst::Reload()
{
    IniFile ini;
    const IniFile::Status status = IniFile::Load(iniPath_, ini);
    // A file that cannot be loaded reads as 0, and so does a missing key.
    const int value = status == IniFile::Status::Ok ? ini.GetInt(kSection, kKey, 0) : 0;
    std::lock_guard lock(mutex_);
    deviation_ = value;
}

bool CClockInst::CalibrateTimeDeviation(std::int64_t referenceTime, bool* changed)
{
    if (!changed || referenceTime <= 0) {
        Log(48, kLogClockInst, L"[CalibrateTimeDeviation] the time param is error:%d",
            int(std::clamp<std::int64_t>(referenceTime, INT_MIN, INT_MAX)));
        return false;
    }
    *changed = false;
    // Example: with now = 1000 and referenceTime = 900, the deviation is 100, which is inside the
    // ±120 window and becomes 0. With referenceTime = 1200 it is -200 and is kept.
    std::int64_t deviation = static_cast<std::int64_t>(now_()) - referenceTime;
    if (deviation > -kToleranceSeconds && deviation < kToleranceSeconds) {
        deviation = 0;
        Log(16, kLogClockInst, L"the system time is corrent");
    }
    const auto value = static_cast<std::int32_t>(std::clamp<std::int64_t>(deviation, INT_MIN, INT_MAX));
    std::lock_guard lock(mutex_);
    // An unchanged value neither writes the file nor sets *changed.
    if (value == deviation_)
        return true;
    // The in-memory value changes even if the write below fails, so Deviation reports the
    // calibration while the file may still hold the old value.
    deviation_ = value;
    const IniFile::Status written = IniFile::WriteString(iniPath_, kSection, kKey, std::to_wstring(value));
    if (written != IniFile::Status::Ok)
        Log(48, kLogClockInst, L"clock deviation %d not written to %S", int(value), iniPath_.c_str());
    *changed = true;
    return true;
}

IClockInst* GetClockInst()
{
    static CClockInst* instance = new CClockInst();  // kept for the whole run
    return instance;
}

} // namespace qn
