#pragma once
// Where things live on Linux: the XDG base directories, the running
// executable, and folder creation. Paths are UTF-8 with '/' separators.
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class Folders {
public:
    // $XDG_DATA_HOME, else ~/.local/share.
    static std::string DataHome();
    // $XDG_DATA_DIRS entries, else /usr/local/share and /usr/share.
    static std::vector<std::string> DataDirs();
    // $XDG_CONFIG_HOME, else ~/.config.
    static std::string ConfigHome();
    // $XDG_CONFIG_DIRS entries, else /etc/xdg.
    static std::vector<std::string> ConfigDirs();
    // $XDG_CACHE_HOME, else ~/.cache.
    static std::string CacheHome();
    // $XDG_RUNTIME_DIR when usable, else a private /tmp/quillnote-<uid> (mode 0700).
    static std::string RuntimeDir();
    // $TMPDIR, else /tmp.
    static std::string TempDir();

    // The running executable (/proc/self/exe), its folder, its name without extension.
    static std::string ExecutablePath();
    static std::string ExecutableDir();
    static std::string ExecutableBaseName();

    // Creates the folder with all missing parents; true when it exists afterwards.
    static bool EnsureFolder(const std::string& path);
    static bool IsFolder(const std::string& path);
    static bool IsFile(const std::string& path);

    // Joins with exactly one '/' between the parts; an empty part adds nothing.
    static std::string Join(std::string_view a, std::string_view b);
};

} // namespace qn
