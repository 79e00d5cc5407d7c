/*
 * Answers configuration gets from the values applied by change messages first, then from the
 * layered files, both under one mutex, and converts the text to the caller's type. Changes,
 * reloads and clock changes arrive from the dispatcher, update that overlay, and are announced to
 * each listener by a call queued onto its context object's thread. A separate mutex guards the
 * listener list, so notifying never holds the configuration lock.
 */
#include "host/CConfigureInst.h"

#include "host/CWinMsgCenter.h"
#include "host/ConfigChange.h"
#include "host/Log.h"
#include "platform/Utf16.h"

#include <QMetaObject>
#include <climits>

namespace qn {
namespace {

// _wtoi: blanks, a sign, digits; whatever follows is ignored; clamped to int.
std::int32_t ToInt(std::wstring_view s)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-'))
        negative = s[i++] == L'-';
    long long v = 0;
    // The accumulator is capped at INT_MAX + 1 so long digit runs cannot overflow. After negation
    // the cap gives INT_MIN, and clamping turns a positive cap into INT_MAX: "-2147483648" gives
    // INT_MIN and "99999999999" gives INT_MAX.
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    v = negative ? -v : v;
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

CConfigureInst::CConfigureInst() : dispatcher_(*this) {}

CConfigureInst::CConfigureInst(std::unique_ptr<CConfigure> files, IClockInst* clock)
    : files_(std::move(files)), dispatcher_(*this, clock)
{
}

CConfigureInst::~CConfigureInst()
{
    if (center_)
        center_->RemoveUser(this);
}

bool CConfigureInst::Init(int mode)
{
    Log(16, kLogConfigure, L"ConfigureInst初始化,cache mode %d", mode);
    std::lock_guard lock(mutex_);
    mode_ = mode;
    if (!files_)
        files_ = std::make_unique<CConfigure>();
    return true;
}

std::optional<std::wstring> CConfigureInst::Read(std::wstring_view key)
{
    std::lock_guard lock(mutex_);
    if (const auto it = changed_.find(key); it != changed_.end())
        return it->second;
    // Without Init, or a CConfigure given to the constructor, only changed values can be read.
    if (!files_)
        return std::nullopt;
    return files_->Read(key);
}

bool CConfigureInst::GetInt(std::wstring_view key, std::int32_t& out)
{
    auto text = Read(key);
    if (!text)
        return false;
    const std::int32_t v = ToInt(*text);
    // ToInt also returns 0 for non-numeric text, so "abc" fails while "0" succeeds; " 0" fails as
    // well because the comparison is exact.
    if (v == 0 && *text != L"0")
        return false;
    out = v;
    return true;
}

bool CConfigureInst::GetNarrow(std::wstring_view key, IIMEBuffer& out)
{
    auto text = Read(key);
    if (!text)
        return false;
    // For empty text `out` is not written at all, so it keeps whatever it held.
    if (!text->empty())
        out.SetNarrow(WideToUtf8(*text));
    return true;
}

bool CConfigureInst::GetWide(std::wstring_view key, IIMEBuffer& out)
{
    auto text = Read(key);
    if (!text)
        return false;
    if (!text->empty())
        out.SetWide(*text);
    return true;
}

bool CConfigureInst::ApplyChange(std::u16string_view description)
{
    std::string why;
    // Parsing finishes before the lock is taken, so a malformed description changes nothing.
    // Entries are stored in order, so a key repeated in one description ends with its last value.
    const std::optional<ConfigChange::Entries> entries = ConfigChange::Parse(description, &why);
    if (!entries) {
        Log(48, kLogConfigure, L"config change refused, nothing applied: %S", why.c_str());
        return false;
    }
    ConfigEvent event{ConfigEvent::Kind::Changed, {}};
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : *entries)
            changed_[key] = value;
    }
    event.entries = *entries;
    Notify(event);
    return true;
}

void CConfigureInst::Reload()
{
    {
        std::lock_guard lock(mutex_);
        changed_.clear();
    }
    Notify({ConfigEvent::Kind::Reloaded, {}});
}

void CConfigureInst::NotifyClockChanged() { Notify({ConfigEvent::Kind::ClockChanged, {}}); }

int CConfigureInst::AddListener(QObject* context, Listener listener)
{
    std::lock_guard lock(listenerMutex_);
    listeners_.push_back({nextListener_, context, std::move(listener)});
    // Ids start at 1 and only grow, so a removed id is not handed out again.
    return nextListener_++;
}

void CConfigureInst::RemoveListener(int id)
{
    std::lock_guard lock(listenerMutex_);
    std::erase_if(listeners_, [id](const ListenerEntry& e) { return e.id == id; });
}

void CConfigureInst::Notify(const ConfigEvent& event)
{
    // Queued to each context's thread: the message centre's thread never touches their state.
    std::lock_guard lock(listenerMutex_);
    // A destroyed context is skipped. The listener and event are copied into each queued call, so
    // calls already queued still run after RemoveListener, unless Qt drops them because the
    // context was deleted first.
    for (const ListenerEntry& entry : listeners_)
        if (entry.context)
            QMetaObject::invokeMethod(
                entry.context.data(), [listener = entry.listener, event] { listener(event); }, Qt::QueuedConnection);
}

bool CConfigureInst::OnWinMsg(std::uint32_t msg, WPARAM wParam, LPARAM lParam)
{
    return dispatcher_.Dispatch(msg, wParam, lParam);
}

void CConfigureInst::SetMsgCenter(IWinMsgCenter* center)
{
    // Registering again moves the instance from the old centre to the new one; null only
    // unregisters it.
    if (center_)
        center_->RemoveUser(this);
    center_ = center;
    if (center_)
        center_->AddUser(this);
}

IConfigureInst* GetConfigureInst()
{
    // Static local initialisation runs creation, Init and registration once, even when several
    // threads call first.
    static CConfigureInst* instance = [] {
        auto* inst = new CConfigureInst(); // kept for the whole run
        inst->Init(1);
        static_cast<IWinMsgCenterUser*>(inst)->SetMsgCenter(GetWinMsgCenter());
        return inst;
    }();
    return instance;
}

} // namespace qn
