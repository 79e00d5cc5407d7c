/*
 * Resolves the per-user and system XDG base folders from the environment and finds the running
 * executable through /proc/self/exe. When a variable is unset, empty or relative, the value falls
 * back to a fixed folder under the home folder, /usr or /etc. Env, Home, SplitDirs and AbsoluteOr
 * are the shared helpers. RuntimeDir builds on TempDir, and the Executable* methods build on
 * ExecutablePath. EnsureFolder, IsFolder and Join are plain path helpers. No state is kept, so
 * each call reads the environment afresh.
 */
#include "platform/Folders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {
namespace {

// Unset and empty variables both come back as an empty string, so callers treat them alike.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string Home()
{
    std::string home = Env("HOME");
    if (!home.empty())
        return home;
    // Without $HOME, the password database entry for the real user id is used, and /tmp is the
    // last resort when neither gives a folder.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

// Relative entries are invalid by the XDG rules and ignored.
std::vector<std::string> SplitDirs(const std::string& list)
{
    std::vector<std::string> out;
    size_t start = 0;
    // The <= lets a trailing ':' or an empty list run once more with an empty part, which the
    // absolute-path test drops. Example: "/a::b:/c" yields "/a" and "/c", and "" yields nothing.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string part = list.substr(start, end - start);
        if (!part.empty() && part[0] == '/')
            out.push_back(part);
        start = end + 1;
    }
    return out;
}

std::string AbsoluteOr(const char* name, const std::string& fallback)
{
    std::string v = Env(name);
    return (!v.empty() && v[0] == '/') ? v : fallback;
}

} // namespace

std::string Folders::DataHome() { return AbsoluteOr("XDG_DATA_HOME", Home() + "/.local/share"); }

std::vector<std::string> Folders::DataDirs()
{
    std::vector<std::string> dirs = SplitDirs(Env("XDG_DATA_DIRS"));
    if (dirs.empty())
        dirs = {"/usr/local/share", "/usr/share"};
    return dirs;
}

std::string Folders::ConfigHome() { return AbsoluteOr("XDG_CONFIG_HOME", Home() + "/.config"); }

std::vector<std::string> Folders::ConfigDirs()
{
    std::vector<std::string> dirs = SplitDirs(Env("XDG_CONFIG_DIRS"));
    if (dirs.empty())
        dirs = {"/etc/xdg"};
    return dirs;
}

std::string Folders::RuntimeDir()
{
    std::string dir = Env("XDG_RUNTIME_DIR");
    struct stat st {};
    // The variable is used only when it names an existing folder owned by the real user.
    if (!dir.empty() && dir[0] == '/' && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid())
        return dir;
    dir = TempDir() + "/quillnote-" + std::to_string(getuid());
    // EEXIST is accepted because the folder may remain from an earlier run; the ownership check
    // below then decides whether it may be reused.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return TempDir();
    // Someone else's folder of that name is not ours to use.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return TempDir();
    // lstat does not follow a symbolic link, so a link of that name fails the folder test above.
    // chmod tightens a reused folder that was made with wider permissions.
    chmod(dir.c_str(), 0700);
    return dir;
}

std::string Folders::CacheHome() { return AbsoluteOr("XDG_CACHE_HOME", Home() + "/.cache"); }

std::string Folders::TempDir() { return AbsoluteOr("TMPDIR", "/tmp"); }

std::string Folders::ExecutablePath()
{
    std::string buf(4096, '\0');
    // readlink adds no terminating NUL, so the length it returns is used to cut the buffer; a
    // failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0)
        return {};
    buf.resize(static_cast<size_t>(n));
    return buf;
}

std::string Folders::ExecutableDir()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A binary directly under the root gives "/" rather than an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Folders::ExecutableBaseName()
{
    std::string path = ExecutablePath();
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is used. A leading
    // dot stays part of the name: ".hidden" stays whole, while "tool.bin" becomes "tool".
    std::string name = path.substr(path.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

bool Folders::IsFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Folders::IsFile(const std::string& path)
{
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Folders::EnsureFolder(const std::string& path)
{
    if (path.empty())
        return false;
    if (IsFolder(path))
        return true;
    // Each prefix ending just before a '/', and then the full path, is created in turn; starting
    // at 1 skips the empty prefix of an absolute path. Example: "/a/b" tries "/a" and then "/a/b".
    // Existing parts give EEXIST and are passed over, and the umask further reduces the mode.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        std::string prefix = path.substr(0, pos);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // This also catches a full path that exists as something other than a folder, which mkdir
    // reports as EEXIST too.
    return IsFolder(path);
}

std::string Folders::Join(std::string_view a, std::string_view b)
{
    // A lone "/" is kept as the root. Example: Join("a//", "/b") gives "a/b", Join("/", "x") gives
    // "/x" and Join("a", "") gives "a".
    while (a.size() > 1 && a.back() == '/')
        a.remove_suffix(1);
    while (!b.empty() && b.front() == '/')
        b.remove_prefix(1);
    if (b.empty())
        return std::string(a);
    if (a.empty())
        return std::string(b);
    std::string out(a);
    if (out.back() != '/')
        out += '/';
    out += b;
    return out;
}

} // namespace qn
