#include "host/CConfigureInst.h"

#include "host/Log.h"
#include "platform/Utf16.h"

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
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i)
        v = std::min<long long>(v * 10 + (s[i] - L'0'), static_cast<long long>(INT_MAX) + 1);
    v = negative ? -v : v;
    return static_cast<std::int32_t>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

CConfigureInst::CConfigureInst(std::unique_ptr<CConfigure> files) : files_(std::move(files)) {}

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

IConfigureInst* GetConfigureInst()
{
    static CConfigureInst* instance = [] {
        auto* inst = new CConfigureInst(); // kept for the whole run
        inst->Init(1);
        return inst;
    }();
    return instance;
}

} // namespace qn
