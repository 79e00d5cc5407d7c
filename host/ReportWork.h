#pragma once
// Usage statistics: one line per event appended to the encrypted report file
// <per-user IME data>/ClientStat/External/<file key>.dat (UTF-16LE text, zero
// padded to 16 bytes, AES-128-ECB). Recording is synchronous; failures are
// only logged.
#include "host/StatEvent.h"

#include <cstdint>
#include <string>

namespace qn {

inline constexpr std::uint32_t kReportOk = 0;
inline constexpr std::uint32_t kReportFailed = 0x80004005; // E_FAIL

// Operation "UserAction", type and file key "Quillnote".
void RecordEvent(const StatEvent& event);

std::uint32_t ReportToFile(const std::wstring& operation, const std::wstring& type, const StatEvent& event,
                           const std::wstring& fileKey);

// Past maxUnits, drops the oldest whole lines until at most keepUnits remain,
// never the newest line (its last newestUnits).
void TrimStatText(std::u16string& text, size_t newestUnits, size_t maxUnits, size_t keepUnits);

// "Op=<op> Type=<type> Time=<UTC y_m_d_h_m_s_ms> <name>=<value>...\r\n"
std::u16string FormatStatLine(const std::wstring& operation, const std::wstring& type, const StatEvent& event);

// The report file path for a file key (its folder is not created here).
std::string StatFilePath(const std::wstring& fileKey);

} // namespace qn
