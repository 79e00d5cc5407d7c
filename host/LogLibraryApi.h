#pragma once
// The binary interface of the IME's log library libvtxlog.so, as the program
// calls it (the library ships in tools/vtxlog). Plain C types only, so that a
// library built by another compiler or with other flags binds as well.
//
//   int32_t XLogV(int32_t level, const wchar_t* module, const wchar_t* format, va_list args);
//       Formats with %s = wide text, %S = narrow UTF-8 text, %d %u %X ...; result ignored.
//   int32_t GetLogController2(VtxLogController** out);
//       Negative = failure; on success *out holds one reference.
//
// The controller is a COM-style object: its first member points at a table of
// functions, each taking the object as first argument.
#include <cstdarg>
#include <cstdint>

extern "C" {

struct VtxLogController;

struct VtxLogControllerVtbl {
    std::uint32_t (*AddRef)(VtxLogController* self);
    std::uint32_t (*Release)(VtxLogController* self);
    // Opens the controller on a data folder; negative = failure.
    std::int32_t (*Open)(VtxLogController* self, const wchar_t* folder, std::int32_t flushMs, std::int32_t flags);
    // Configures one output by name and index with a settings text "key:value key:value".
    std::int32_t (*SetOutput)(VtxLogController* self, const wchar_t* name, std::int32_t index,
                              const wchar_t* settings);
};

struct VtxLogController {
    const VtxLogControllerVtbl* vtbl;
};

using XLogVFn = std::int32_t (*)(std::int32_t level, const wchar_t* module, const wchar_t* format, va_list args);
using GetLogController2Fn = std::int32_t (*)(VtxLogController** out);

} // extern "C"

namespace qn {
inline constexpr const char* kLogLibraryName = "libvtxlog.so";
}
