#include "host/Log.h"

#include "host/ImeFolders.h"
#include "host/LogLibraryApi.h"
#include "platform/Folders.h"
#include "platform/InstallLayout.h"
#include "platform/SharedLibrary.h"
#include "platform/Utf16.h"
#include "platform/WideFormat.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

namespace qn {
namespace {

// The process-wide binding to the log library. Trivially destructible on
// purpose: log calls made during static destruction still find it, and the
// library is never unloaded.
struct LogBinding {
    std::atomic<std::int32_t> state{0};
    std::atomic<std::int32_t> bound{0};
    std::mutex mutex;
    std::atomic<GetLogController2Fn> getLogController2{nullptr};
    std::atomic<void*> vtDebugReport{nullptr};
    std::atomic<void*> xLogAddIndent{nullptr};
    std::atomic<XLogVFn> xLogV{nullptr};
};

LogBinding& Binding()
{
    static LogBinding* binding = new LogBinding();
    return *binding;
}

// Marks the binding ready during static initialisation, before main().
[[maybe_unused]] const bool g_bindingReady = [] {
    Binding().state.exchange(1);
    return true;
}();

std::mutex g_observerMutex;
LogObserver g_observer;

void Observe(int level, const wchar_t* module, const wchar_t* format, va_list args)
{
    std::lock_guard lock(g_observerMutex);
    if (g_observer)
        g_observer(level, module, FormatWideV(format, args));
}

// Binds to the library only when something already loaded it (ConfigureLogging).
bool Bind()
{
    LogBinding& b = Binding();
    if (b.state.load() != 1)
        return false;
    if (b.bound.load())
        return true;
    std::lock_guard lock(b.mutex);
    if (b.bound.load())
        return true;
    SharedLibrary lib;
    if (!lib.FindLoaded(kLogLibraryName))
        return false;
    b.getLogController2 = reinterpret_cast<GetLogController2Fn>(lib.Symbol("GetLogController2"));
    b.vtDebugReport = lib.Symbol("VtDebugReport");
    b.xLogAddIndent = lib.Symbol("XLogAddIndent");
    b.xLogV = reinterpret_cast<XLogVFn>(lib.Symbol("XLogV"));
    lib.Release();                                 // the reference stays for the rest of the run
    b.bound.store(1);
    return true;
}

void Forward(int level, const wchar_t* module, const wchar_t* format, va_list args)
{
    if (Binding().state.load() != 1 || !Bind())
        return;
    if (XLogVFn xlogv = Binding().xLogV.load())
        xlogv(level, module, format, args);
}

} // namespace

void Log(int level, LogModule module, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Observe(level, module.name, format, args);
    va_end(args);
    va_start(args, format);
    Forward(level, module.name, format, args);
    va_end(args);
}

void Log(int level, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    Observe(level, L"", format, args);
    va_end(args);
    va_start(args, format);
    Forward(level, L"", format, args);
    va_end(args);
}

bool ConfigureLogging()
{
    // The IME's program folder first; without an IME, the library installed with the program.
    std::string path = Folders::Join(ImeFolders::ProgramFolder(), kLogLibraryName);
    if (!Folders::IsFile(path))
        path = InstallLayout::PrivateLibrary(kLogLibraryName);
    SharedLibrary lib;
    if (!lib.Open(path))
        return false;
    if (!Bind())
        return false;
    VtxLogController* controller = nullptr;
    GetLogController2Fn get = Binding().getLogController2.load();
    if (!get || get(&controller) < 0 || !controller)
        return true;
    const std::wstring commonData = Utf8ToWide(ImeFolders::CommonData());
    if (controller->vtbl->Open(controller, commonData.c_str(), 5000, 1) >= 0) {
        controller->vtbl->SetOutput(controller, L"file", 0,
                                    L"enable:false path:%temp%\\Vantor\\VantorPinyin\\log\\ime_${T}_${PF}.xlog");
        controller->vtbl->SetOutput(controller, L"pipe", 3, L"enable:false");
        controller->vtbl->SetOutput(controller, L"sharingmemory", 5, L"enable:true outlvl:0 ");
        controller->vtbl->SetOutput(controller, L"debugoutput", 2, L"enable:false");
    }
    controller->vtbl->Release(controller);
    return true; // `lib` drops the load reference; the binding's own keeps the library
}

void SetLogObserverForTesting(LogObserver observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

} // namespace qn
