#pragma once
// The crash record handed to the crash reporter in the shared-memory block
// "vtbugreport_<pid>": exactly 22580 bytes, little-endian.
//
// On Linux the 32-bit address fields hold the low half of a 64-bit address;
// the full values are in the context area, which holds a LinuxCrashContext
// (signal, si_code, fault address, general registers, FXSAVE area). The
// exception code is the signal number.
#include "platform/CrashSignals.h"

#include <cstddef>
#include <cstdint>

namespace qn {

#pragma pack(push, 1)
struct VTExceptionContext {
    static constexpr std::size_t kCommandLineChars = 4096;
    static constexpr std::size_t kTextChars = 64;

    std::uint32_t reserved;            // 0
    std::uint32_t exceptionAddress;    // 4    the instruction pointer
    std::uint32_t exceptionPointers;   // 8    where the crash context lay in the crashed process
    std::uint32_t exceptionCode;       // 12
    std::uint32_t processId;           // 16
    std::uint32_t threadId;            // 20
    std::uint8_t context[716];         // 24   LinuxCrashContext, then zero
    char16_t commandLine[kCommandLineChars];  // 740  NUL-terminated
    std::uint8_t reserved2[13392];     // 8932
    char16_t reservedText[kTextChars]; // 22324 the empty text
    char16_t moduleName[kTextChars];   // 22452 "quillnote"
};
#pragma pack(pop)

static_assert(sizeof(VTExceptionContext) == 22580);
static_assert(offsetof(VTExceptionContext, exceptionAddress) == 4);
static_assert(offsetof(VTExceptionContext, exceptionPointers) == 8);
static_assert(offsetof(VTExceptionContext, exceptionCode) == 12);
static_assert(offsetof(VTExceptionContext, processId) == 16);
static_assert(offsetof(VTExceptionContext, threadId) == 20);
static_assert(offsetof(VTExceptionContext, context) == 24);
static_assert(offsetof(VTExceptionContext, commandLine) == 740);
static_assert(offsetof(VTExceptionContext, reserved2) == 8932);
static_assert(offsetof(VTExceptionContext, reservedText) == 22324);
static_assert(offsetof(VTExceptionContext, moduleName) == 22452);
static_assert(sizeof(LinuxCrashContext) <= sizeof(VTExceptionContext::context));

inline constexpr char16_t kCrashModuleName[] = u"quillnote";
inline constexpr char kCrashMemoryPrefix[] = "vtbugreport_";

} // namespace qn
