#pragma once
// Stand-in of the IME's registry key "Software\Vantor\VantorPinyin":
// the INI file Vantor/VantorPinyin.conf in the XDG config directories.
// The system directories ($XDG_CONFIG_DIRS, default /etc/xdg; the first file
// holding the value wins) stand for HKEY_LOCAL_MACHINE, the user directory
// ($XDG_CONFIG_HOME, default ~/.config) for HKEY_CURRENT_USER.
// Values are "name=value" lines before any section header, e.g.
//     exePath=/opt/vantor/pinyin
// A value counts only when it is not empty (as with string registry values).
#include <optional>
#include <string>

namespace qn {

class RegistryConf {
public:
    static constexpr const char* kRelativePath = "Vantor/VantorPinyin.conf";

    static std::optional<std::string> ReadMachine(const std::string& name);
    static std::optional<std::string> ReadUser(const std::string& name);

    // The files consulted, in order (for diagnostics and tests).
    static std::string UserFile();
    static std::string MachineFile(const std::string& configDir);
};

} // namespace qn
