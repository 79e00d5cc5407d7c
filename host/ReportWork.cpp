#include "host/ReportWork.h"

#include "host/AesEcb.h"
#include "host/ImeFolders.h"
#include "host/Log.h"
#include "platform/ExclusiveFile.h"
#include "platform/Folders.h"
#include "platform/SystemTime.h"
#include "platform/Utf16.h"
#include "platform/WideFormat.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

namespace qn {
namespace {

constexpr int kOpenAttempts = 10;
constexpr auto kOpenRetryDelay = std::chrono::milliseconds(100);
// Far beyond any real report; a bigger file is left alone instead of read into memory.
constexpr std::int64_t kMaxReportBytes = 64 << 20;
// The IME collects the file now and then; without it the text would grow with
// every event, and so would the cost of each rewrite. Past the cap the oldest
// lines go, down to three quarters of it, so trimming is rare.
constexpr size_t kMaxTextUnits = 128 << 10;  // 256 KiB of UTF-16
constexpr size_t kTrimmedTextUnits = kMaxTextUnits / 4 * 3;

std::string StatFolder() { return Folders::Join(ImeFolders::UserData(), "ClientStat/External"); }

// The existing text: the decrypted units up to the first zero unit. A file
// whose units after that are not all zero was not written by a recorder.
bool ExtractText(const std::vector<std::uint8_t>& plain, size_t dataBytes, std::u16string& text)
{
    size_t units = 0;
    while (units * 2 + 1 < dataBytes && (plain[units * 2] | plain[units * 2 + 1]))
        ++units;
    for (size_t i = units * 2; i < dataBytes; ++i)
        if (plain[i] != 0)
            return false;
    text.resize(units);
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(plain[i * 2] | (plain[i * 2 + 1] << 8));
    return true;
}

} // namespace

void TrimStatText(std::u16string& text, size_t newestUnits, size_t maxUnits, size_t keepUnits)
{
    if (text.size() <= maxUnits)
        return;
    const size_t cut = text.size() - std::min(keepUnits, text.size());
    // From the first whole line at or after the cut; the newest line always stays.
    size_t from = cut == 0 ? 0 : text.find(u'\n', cut - 1);
    from = from == std::u16string::npos ? text.size() : from + 1;
    text.erase(0, std::min(from, text.size() - std::min(newestUnits, text.size())));
}

std::string StatFilePath(const std::wstring& fileKey)
{
    return Folders::Join(StatFolder(), WideToUtf8(fileKey) + ".dat");
}

std::u16string FormatStatLine(const std::wstring& operation, const std::wstring& type, const StatEvent& event)
{
    std::wstring line = L"Op=" + operation + L" Type=" + type;
    SystemTime t;
    if (SystemTime::Utc(t))
        line += L" Time=" + FormatWide(L"%d_%d_%d_%d_%d_%d_%d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                                       t.milliseconds);
    for (const StatField& field : event)
        line += L" " + field.name + L"=" + field.value;
    line += L"\r\n";
    return WideToUtf16(line);
}

void RecordEvent(const StatEvent& event) { ReportToFile(L"UserAction", L"Quillnote", event, L"Quillnote"); }

std::uint32_t ReportToFile(const std::wstring& operation, const std::wstring& type, const StatEvent& event,
                           const std::wstring& fileKey)
{
    Folders::EnsureFolder(StatFolder());
    const std::string path = StatFilePath(fileKey);

    ExclusiveFile file;
    for (int attempt = 1;; ++attempt) {
        if (file.Open(path) == ExclusiveFile::Status::Ok)
            break;
        if (attempt == kOpenAttempts) {
            Log(48, kLogReportWork, L"ReportToFile CreateFile Filed");
            return kReportFailed;
        }
        std::this_thread::sleep_for(kOpenRetryDelay);
    }

    const std::wstring widePath = Utf8ToWide(path);
    Log(80, kLogReportWork, L"Write log info for %s:%s to %s", operation.c_str(), type.c_str(), widePath.c_str());

    std::u16string text;
    const std::int64_t size = file.Size();
    if (size != 0) {
        if (size < 0 || size > kMaxReportBytes) {
            Log(48, kLogReportWork, L"ReportToFile ReadFile Filed");
            return kReportFailed;
        }
        const auto bytes = static_cast<size_t>(size);
        std::vector<std::uint8_t> buffer(bytes + 2, 0); // one terminating zero character
        if (!file.ReadAll(buffer.data(), bytes)) {
            Log(48, kLogReportWork, L"ReportToFile ReadFile Filed");
            return kReportFailed;
        }
        // Only whole blocks are ours; a partial block means a damaged file, left as it is.
        if (bytes % 16 != 0 || !DecryptAesEcb(buffer.data(), bytes) || !ExtractText(buffer, bytes, text)) {
            Log(48, kLogReportWork, L"ReportToFile CryptDecrypt_AesEcb Filed");
            return kReportFailed;
        }
    }

    const std::u16string line = FormatStatLine(operation, type, event);
    text += line;
    TrimStatText(text, line.size(), kMaxTextUnits, kTrimmedTextUnits);

    std::vector<std::uint8_t> out;
    const size_t length = (text.size() * 2 + 15) / 16 * 16;
    try {
        out.assign(length, 0);
    } catch (const std::bad_alloc&) {
        Log(48, kLogReportWork, L"ReportToFile new Failed");
        return kReportFailed;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        out[i * 2] = static_cast<std::uint8_t>(text[i] & 0xFF);
        out[i * 2 + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }

    if (!EncryptAesEcb(out.data(), out.size())) {
        Log(48, kLogReportWork, L"ReportToFile CryptEncrypt_AesEcb Failed");
        return kReportFailed;
    }
    if (!file.Replace(out.data(), out.size())) {
        Log(48, kLogReportWork, L"ReportToFile WriteFile Failed");
        return kReportFailed;
    }
    // The new line only: the whole text in every event's log line filled the log.
    const std::wstring plain = Utf16ToWide(line);
    Log(80, kLogReportWork, L"Write to log file: %s", plain.c_str());
    return kReportOk;
}

} // namespace qn
