#pragma once
// The IME's layered configuration files, read directly (no cache):
//   default  <program's own folder>/default.ini          section "Default"
//   common   <per-user data>/common.ini                   section "Common"
//   user     <per-user data>/Account/<account>/user.ini   section "Default"
// Keys beginning with "/Common" come from the common layer only (a missing
// key reads as the empty text); other keys from the user layer, then the
// default layer, and fail when neither has them.
#include <optional>
#include <string>
#include <string_view>

namespace qn {

class CConfigure {
public:
    // Folders are looked up when the set is created; tests may pass their own.
    CConfigure();
    CConfigure(std::string userDataFolder, std::string moduleFolder);

    // The decoded value, or nothing when the key is not found.
    std::optional<std::wstring> Read(std::wstring_view key) const;

    // "@value@attributes" with backslash escapes → value.
    static std::wstring DecodeValue(std::wstring_view text);

    std::string DefaultFile() const;
    std::string CommonFile() const;
    std::string UserFile() const;

private:
    // One private-profile read with the retry while another process writes the file.
    static std::wstring ReadIniValue(const std::string& file, std::wstring_view section, std::wstring_view key,
                                     std::wstring_view defaultValue);
    std::string AccountFolder() const;

    std::string userData_;
    std::string moduleFolder_;
};

} // namespace qn
