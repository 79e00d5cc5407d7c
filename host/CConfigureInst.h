#pragma once
// The process-wide configuration instance over the IME's configuration files.
// Every get reads the files directly (mode 1, the only mode the program uses).
//
// Other IME processes tell it about changes through the message centre (see
// CConfigMsgDispatcher): a change description (ConfigChange.h) is applied as
// a whole, under the instance's lock, and its values answer the gets until a
// reload, which goes back to what the files say. Listeners hear about each
// change on the thread of their context object (the UI thread for windows),
// never on the message centre's thread.
#include "host/CConfigMsgDispatcher.h"
#include "host/CConfigure.h"
#include "host/IMEBuffer.h"
#include "host/IWinMsgCenter.h"

#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

struct ConfigEvent {
    enum class Kind { Changed, Reloaded, ClockChanged };
    Kind kind;
    std::vector<std::pair<std::wstring, std::wstring>> entries;  // Changed: the description's entries, in order
};

class CConfigureInst final : public IConfigureInst, public IWinMsgCenterUser {
public:
    using Listener = std::function<void(const ConfigEvent&)>;

    CConfigureInst();
    // Tests point the instance at their own folders (and clock store).
    explicit CConfigureInst(std::unique_ptr<CConfigure> files, IClockInst* clock = nullptr);
    ~CConfigureInst();
    CConfigureInst(const CConfigureInst&) = delete;
    CConfigureInst& operator=(const CConfigureInst&) = delete;

    // Mode 1: direct reads. Other modes would keep a cache, which this
    // program never asks for; they read directly as well.
    bool Init(int mode);

    bool GetInt(std::wstring_view key, std::int32_t& out) override;
    bool GetNarrow(std::wstring_view key, IIMEBuffer& out) override;
    bool GetWide(std::wstring_view key, IIMEBuffer& out) override;

    // A change description applied as a whole; false (logged, nothing applied) when malformed.
    bool ApplyChange(std::u16string_view description);
    // Forgets what changes told; the gets answer from the files again.
    void Reload();
    void NotifyClockChanged();

    // `listener` runs on `context`'s thread after each change, reload and
    // clock change, in the order they happened. Returns an id for RemoveListener.
    int AddListener(QObject* context, Listener listener);
    void RemoveListener(int id);

    // Registered with the message centre; messages arrive on its thread.
    bool OnWinMsg(std::uint32_t msg, WPARAM wParam, LPARAM lParam) override;
    void SetMsgCenter(IWinMsgCenter* center) override;

    // Proxy keys the uploader reads.
    static constexpr const wchar_t* kProxyType = L"/Common/ProxyType";
    static constexpr const wchar_t* kProxyServer = L"/Common/ProxyServer";
    static constexpr const wchar_t* kProxyPort = L"/Common/ProxyPort";
    static constexpr const wchar_t* kProxyUser = L"/Common/ProxyUser";
    static constexpr const wchar_t* kProxyPassword = L"/Common/ProxyPassword";

private:
    struct ListenerEntry {
        int id;
        QPointer<QObject> context;
        Listener listener;
    };

    std::optional<std::wstring> Read(std::wstring_view key);
    void Notify(const ConfigEvent& event);

    std::mutex mutex_;
    std::unique_ptr<CConfigure> files_;
    int mode_ = 0;
    std::map<std::wstring, std::wstring, std::less<>> changed_;  // what change messages said, until a reload

    std::mutex listenerMutex_;
    std::vector<ListenerEntry> listeners_;
    int nextListener_ = 1;

    CConfigMsgDispatcher dispatcher_;
    IWinMsgCenter* center_ = nullptr;
};

// The process-wide instance, created and initialised (mode 1) on first use;
// it registers with the process-wide message centre then.
IConfigureInst* GetConfigureInst();

} // namespace qn
