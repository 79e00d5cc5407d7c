#pragma once
// Crash reporting: on a crash that involves the program's own code, the
// crash record (VTExceptionContext) goes into the shared-memory block
// "vtbugreport_<pid>" and the IME's crash reporter "bugreport" beside the
// executable is started with "--smname=vtbugreport_<pid>" and waited for;
// then the process dies with its original signal (see platform/CrashSignals.h).
// Reporting is disabled while the process exits.
#include <cstdint>

namespace qn {

inline constexpr std::uint32_t kCrashHandlerInstalled = 0;
inline constexpr std::uint32_t kCrashHandlerAlreadyInstalled = 0x810A0001;
inline constexpr std::uint32_t kCrashHandlerNoFolder = 0x810A0002;

// moduleBase: the load address of the image whose code counts as ours
// (ExecutableImage::Base()); 0 reports every crash. Also installs the
// alternate signal stack of the calling thread for the rest of its life.
std::uint32_t InstallCrashHandler(std::uintptr_t moduleBase);

// How long the crashed process waits for the reporter before it goes on dying.
inline constexpr int kCrashReporterBoundMs = 30000;

} // namespace qn
