#pragma once
// The process-wide configuration instance over the IME's configuration files.
// Every get reads the files directly (mode 1, the only mode the program uses).
#include "host/CConfigure.h"
#include "host/IMEBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace qn {

class IConfigureInst {
public:
    // Decimal integer; a result of 0 counts only when the text is exactly "0".
    // On failure `out` is untouched.
    virtual bool GetInt(std::wstring_view key, std::int32_t& out) = 0;
    // The stored text as UTF-8 / as wide text; an empty text leaves `out` empty.
    virtual bool GetNarrow(std::wstring_view key, IIMEBuffer& out) = 0;
    virtual bool GetWide(std::wstring_view key, IIMEBuffer& out) = 0;

protected:
    ~IConfigureInst() = default;
};

class CConfigureInst final : public IConfigureInst {
public:
    CConfigureInst() = default;
    // Tests point the instance at their own folders.
    explicit CConfigureInst(std::unique_ptr<CConfigure> files);

    // Mode 1: direct reads. Other modes would keep a cache, which this
    // program never asks for; they read directly as well.
    bool Init(int mode);

    bool GetInt(std::wstring_view key, std::int32_t& out) override;
    bool GetNarrow(std::wstring_view key, IIMEBuffer& out) override;
    bool GetWide(std::wstring_view key, IIMEBuffer& out) override;

    // Proxy keys the uploader reads.
    static constexpr const wchar_t* kProxyType = L"/Common/ProxyType";
    static constexpr const wchar_t* kProxyServer = L"/Common/ProxyServer";
    static constexpr const wchar_t* kProxyPort = L"/Common/ProxyPort";
    static constexpr const wchar_t* kProxyUser = L"/Common/ProxyUser";
    static constexpr const wchar_t* kProxyPassword = L"/Common/ProxyPassword";

private:
    std::optional<std::wstring> Read(std::wstring_view key);

    std::mutex mutex_;
    std::unique_ptr<CConfigure> files_;
    int mode_ = 0;
};

// The process-wide instance, created and initialised (mode 1) on first use.
IConfigureInst* GetConfigureInst();

} // namespace qn
