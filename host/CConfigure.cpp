/*
 * Reads single values from the layered ini files on every call, with no caching. Each read loads
 * the whole file, retries briefly while it is busy, and decodes the stored text. The user file's
 * folder comes from the active account named in common.ini, so every user-layer read first reads
 * common.ini and makes sure the account folder exists.
 */
#include "host/CConfigure.h"

#include "host/ImeFolders.h"
#include "host/Log.h"
#include "platform/Folders.h"
#include "platform/IniFile.h"
#include "platform/Utf16.h"

#include <chrono>
#include <thread>

namespace qn {
namespace {

constexpr size_t kValueChars = 1024;
constexpr int kReadAttempts = 20;
// Used as the default to tell a missing key from an empty value; a stored value that is literally
// this text also reads as missing.
constexpr std::wstring_view kNotFound = L"NotFound";
constexpr std::wstring_view kCommonPrefix = L"/Common";

// A key must start with '/' and have at least one more character, so "/" alone and "Common" are
// refused.
bool IsConfigKey(std::wstring_view key) { return key.size() > 1 && key.front() == L'/'; }

} // namespace

CConfigure::CConfigure() : CConfigure(ImeFolders::UserData(), Folders::ExecutableDir()) {}

CConfigure::CConfigure(std::string userDataFolder, std::string moduleFolder)
    : userData_(std::move(userDataFolder)), moduleFolder_(std::move(moduleFolder))
{
}

std::string CConfigure::DefaultFile() const { return Folders::Join(moduleFolder_, "default.ini"); }
std::string CConfigure::CommonFile() const { return Folders::Join(userData_, "common.ini"); }

std::string CConfigure::AccountFolder() const
{
    // The IME names the account's folder; without an active account it is ".common".
    std::wstring account = DecodeValue(ReadIniValue(CommonFile(), L"Common", L"/Common/activedAccount", L""));
    // The wide name is narrowed one character at a time, so the loop below admits only printable
    // ASCII without slashes or backslashes. ".", "..", or a name such as "a/b" falls back to
    // ".common".
    std::string name = account.empty() ? std::string(".common") : std::string(account.begin(), account.end());
    bool safe = name != "." && name != "..";
    for (wchar_t c : account)
        safe = safe && c > L' ' && c < 0x7F && c != L'/' && c != L'\\';
    return safe ? name : ".common";
}

std::string CConfigure::UserFile() const
{
    const std::string folder = Folders::Join(Folders::Join(userData_, "Account"), AccountFolder());
    Folders::EnsureFolder(folder);
    return Folders::Join(folder, "user.ini");
}

std::wstring CConfigure::ReadIniValue(const std::string& file, std::wstring_view section, std::wstring_view key,
                                      std::wstring_view defaultValue)
{
    const std::wstring wideFile = Utf8ToWide(file);
    // Makes up to 20 loads, 2 ms apart, while the file is busy. The twentieth busy result falls
    // through, is logged, and the value is still looked up in ini.
    for (int attempt = 1;; ++attempt) {
        IniFile ini;
        const IniFile::Status status = IniFile::Load(file, ini);
        if (status == IniFile::Status::Busy && attempt < kReadAttempts) {
            Log(16, kLogImeIni, L"第%d次尝试读, File: %s, App: %s, Key: %s", attempt, wideFile.c_str(),
                std::wstring(section).c_str(), std::wstring(key).c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (status == IniFile::Status::TooLarge || status == IniFile::Status::Unreadable ||
            status == IniFile::Status::Busy)
            Log(48, kLogImeIni, L"ini file %S not read (%S), using the default", file.c_str(),
                status == IniFile::Status::TooLarge ? "too large" : status == IniFile::Status::Busy ? "busy" : "unreadable");
        else if (ini.MalformedLines() > 0)
            Log(32, kLogImeIni, L"ini file %S: %u malformed lines skipped", file.c_str(),
                static_cast<unsigned>(ini.MalformedLines()));
        return ini.GetString(section, key, defaultValue, kValueChars);
    }
}

std::optional<std::wstring> CConfigure::Read(std::wstring_view key) const
{
    if (!IsConfigKey(key))
        return std::nullopt;
    if (key.substr(0, kCommonPrefix.size()) == kCommonPrefix)
        return DecodeValue(ReadIniValue(CommonFile(), L"Common", key, L""));
    std::wstring text = ReadIniValue(UserFile(), L"Default", key, kNotFound);
    if (text == kNotFound)
        text = ReadIniValue(DefaultFile(), L"Default", key, kNotFound);
    if (text == kNotFound)
        return std::nullopt;
    return DecodeValue(text);
}

std::wstring CConfigure::DecodeValue(std::wstring_view text)
{
    // Example: "@a\@b@c" gives "a@b". The first '@' is dropped, "\@" is kept as '@', and the next
    // bare '@' ends the value.
    if (!text.empty() && text.front() == L'@')
        text.remove_prefix(1);
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'@')
            break; // the attribute text follows
        if (c != L'\\') {
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape and is dropped.
        if (++i == text.size())
            break;
        switch (text[i]) {
        case L't': out += L'\t'; break;
        case L'n': out += L'\n'; break;
        case L'r': out += L'\r'; break;
        default: out += text[i]; break; // "\@", "\\", and any other character kept as is
        }
    }
    return out;
}

} // namespace qn
