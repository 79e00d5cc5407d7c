/*
 * Implements the exported log entry points over one process-wide Logger. GetLogController2 hands
 * out a reference-counted controller whose Open and SetOutput calls record the base folder and the
 * settings of each output. XLogV formats each event into one capped line and writes it to every
 * enabled output whose level threshold it meets. One mutex guards the folder and the output map,
 * so settings changes and writes never interleave. SetOutput expands a relative path against the
 * folder known at that moment, so Open must come first for the folder to apply. File outputs are
 * opened on their first line, are rotated by size, and are reopened when the file they hold has
 * been unlinked.
 */
#include "tools/vtxlog/VtxLog.h"

#include "host/LogLibraryApi.h"
#include "platform/Utf16.h"
#include "platform/WideFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Longest line any output receives, newline included.
constexpr size_t kMaxLineBytes = 8192;

// Every log file is rotated by size: NAME -> NAME.1 -> ... -> NAME.<kKeptFiles>,
// the oldest dropped, so one output never holds more than (kKeptFiles + 1) x kRotateBytes.
constexpr off_t kRotateBytes = 512 << 10;
// With 3, Rotate renames .2 to .3 and .1 to .2, then NAME to .1; the rename replaces the old .3.
constexpr int kKeptFiles = 3;

std::string ToUtf8(std::wstring_view text) { return qn::WideToUtf8(text); }

// An unset variable and an empty one both give "", so callers cannot tell them apart.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string ProgramFileName()
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "unknown";
    std::string path(buf, static_cast<size_t>(n));
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

std::string StartTime()
{
    // Computed once, so every ${T} expanded in this process gives the same stamp.
    static const std::string text = [] {
        time_t now = time(nullptr);
        tm parts {};
        localtime_r(&now, &parts);
        char buf[32];
        strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &parts);
        return std::string(buf);
    }();
    return text;
}

void EnsureFolder(const std::string& path, mode_t mode)
{
    // Each prefix ending at a slash is created in turn, for "/a/b" first "/a" and then "/a/b".
    // Errors such as an existing folder are ignored. Starting at 1 skips the empty prefix of an
    // absolute path.
    for (size_t pos = 1; pos <= path.size(); ++pos)
        if (pos == path.size() || path[pos] == '/')
            mkdir(path.substr(0, pos).c_str(), mode);
}

std::string ParentOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // "/x.log" and "x.log" both give "", for which EnsureFolder creates nothing.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string ExpandPath(std::string path, const std::string& baseFolder)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    std::string out;
    for (size_t i = 0; i < path.size();) {
        // Near the end of the string, compare sees a shorter tail and returns nonzero, so it never
        // reads past it.
        if (path.compare(i, 4, "${T}") == 0) {
            out += StartTime();
            i += 4;
        } else if (path.compare(i, 5, "${PF}") == 0) {
            out += ProgramFileName();
            i += 5;
        } else if (path[i] == '%' && path.find('%', i + 1) != std::string::npos) {
            const size_t end = path.find('%', i + 1);
            std::string name = path.substr(i + 1, end - i - 1);
            std::string upper;
            for (char c : name)
                upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (upper == "TEMP" || upper == "TMP") {
                std::string tmp = Env("TMPDIR");
                out += tmp.empty() || tmp[0] != '/' ? "/tmp" : tmp;
            } else {
                // Only TEMP and TMP ignore case; any other name is looked up exactly as written.
                out += Env(name.c_str());
            }
            i = end + 1;
        } else {
            out += path[i++];
        }
    }
    // A result that is still relative is placed under the Open folder. An empty result stays empty
    // and is never opened.
    if (!out.empty() && out[0] != '/' && !baseFolder.empty())
        out = baseFolder + "/" + out;
    return out;
}

std::string RingFolder()
{
    std::string runtime = Env("XDG_RUNTIME_DIR");
    struct stat st {};
    // Falls back to the per-uid /tmp folder when XDG_RUNTIME_DIR is unset, relative or not a
    // directory.
    if (!runtime.empty() && runtime[0] == '/' && stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return runtime + "/vtxlog";
    return "/tmp/vtxlog-" + std::to_string(getuid());
}

struct Output {
    bool enabled = false;
    long outlvl = 0;
    std::string path;
    int fd = -1;
    bool failed = false; // a path that cannot be opened is not retried for every line
};

class Logger {
public:
    static Logger& Get()
    {
        static Logger* logger = new Logger(); // lives until the process ends
        return *logger;
    }

    void Open(const wchar_t* folder)
    {
        std::lock_guard lock(mutex_);
        folder_ = folder ? ToUtf8(folder) : "";
    }

    void SetOutput(const std::wstring& name, const std::wstring& settings)
    {
        std::lock_guard lock(mutex_);
        // operator[] creates a disabled Output for any new name, including names such as "pipe"
        // that Write never writes to.
        Output& out = outputs_[name];
        // Tokens are "key:value"; a token without a known key continues the previous value.
        std::string key;
        std::map<std::string, std::string> values;
        size_t pos = 0;
        const std::string text = ToUtf8(settings);
        // Tokens split on single spaces. "path:C:\My Logs\x.log outlvl:2" gives path "C:\My
        // Logs\x.log", because "Logs\x.log" has no known key and joins the path. Empty tokens from
        // double spaces are dropped.
        while (pos < text.size()) {
            size_t end = text.find(' ', pos);
            if (end == std::string::npos)
                end = text.size();
            std::string token = text.substr(pos, end - pos);
            pos = end + 1;
            size_t colon = token.find(':');
            std::string k = colon == std::string::npos ? "" : token.substr(0, colon);
            if (k == "enable" || k == "outlvl" || k == "path") {
                key = k;
                values[key] = token.substr(colon + 1);
            } else if (!key.empty() && !token.empty()) {
                values[key] += " " + token;
            }
        }
        // Keys missing from this call keep their earlier values. Any enable value other than
        // "true" or "1" disables the output.
        if (values.count("enable"))
            out.enabled = values["enable"] == "true" || values["enable"] == "1";
        if (values.count("outlvl"))
            out.outlvl = std::strtol(values["outlvl"].c_str(), nullptr, 10);
        if (values.count("path")) {
            std::string path = ExpandPath(values["path"], folder_);
            // An unchanged expanded path keeps the open descriptor and any earlier failure. A new
            // path closes the old one and allows one more open attempt.
            if (path != out.path) {
                CloseFd(out);
                out.path = path;
                out.failed = false;
            }
        }
    }

    void Write(int level, const wchar_t* module, const wchar_t* format, va_list args)
    {
        std::lock_guard lock(mutex_);
        const bool forceStderr = Env("VTXLOG_STDERR") == "1";
        bool any = forceStderr;
        for (auto& [name, out] : outputs_)
            any = any || (out.enabled && level >= out.outlvl);
        if (!any)
            return;
        const std::string line = FormatLine(level, module, format, args);
        bool wroteStderr = false;
        for (auto& [name, out] : outputs_) {
            if (!out.enabled || level < out.outlvl)
                continue;
            // Outputs are dispatched by name, and only these three names ever write.
            if (name == L"file")
                WriteFile(out, out.path, line);
            else if (name == L"sharingmemory")
                WriteRing(out, line);
            else if (name == L"debugoutput" && !wroteStderr)
                wroteStderr = WriteAll(2, line);
        }
        // The forced stderr copy is skipped when a debugoutput already put this line on stderr, so
        // it never appears twice.
        if (forceStderr && !wroteStderr)
            WriteAll(2, line);
    }

private:
    static bool WriteAll(int fd, const std::string& data)
    {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A zero-byte write counts as failure, so the loop cannot spin forever.
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    static void CloseFd(Output& out)
    {
        if (out.fd >= 0)
            close(out.fd);
        out.fd = -1;
    }

    static void Rotate(const std::string& path)
    {
        // Renaming downward from the highest index moves every target away before it is
        // overwritten. Numbers that do not exist yet make rename fail without effect.
        for (int i = kKeptFiles - 1; i >= 1; --i)
            rename((path + "." + std::to_string(i)).c_str(), (path + "." + std::to_string(i + 1)).c_str());
        rename(path.c_str(), (path + ".1").c_str());
    }

    static void WriteFile(Output& out, const std::string& path, const std::string& line)
    {
        // Another process of the same program may have rotated the file meanwhile.
        struct stat st {};
        // A link count of 0 means the file was unlinked, so the next step reopens the path.
        if (out.fd >= 0 && (fstat(out.fd, &st) != 0 || st.st_nlink == 0))
            CloseFd(out);
        // fstat has succeeded whenever fd is still open here. The 512 << 10 limit is 524288 bytes,
        // so a 524000-byte file and a 400-byte line trigger a rotation. Requiring st_size > 0 lets
        // one oversized line go into an empty file instead of rotating on every line.
        if (out.fd >= 0 && st.st_size + static_cast<off_t>(line.size()) > kRotateBytes && st.st_size > 0) {
            CloseFd(out);
            Rotate(path);
        }
        if (out.fd < 0 && !out.failed && !path.empty()) {
            EnsureFolder(ParentOf(path), 0700);
            out.fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
            // A failed open is not retried until SetOutput sets a different path.
            out.failed = out.fd < 0;
        }
        if (out.fd >= 0)
            WriteAll(out.fd, line);
    }

    void WriteRing(Output& out, const std::string& line)
    {
        // A path that is already set, including one given through SetOutput, is used as it stands.
        // Otherwise the per-user ring path is derived once and then kept.
        if (out.path.empty()) {
            const std::string folder = RingFolder();
            EnsureFolder(folder, 0700);
            out.path = folder + "/" + ProgramFileName() + ".log";
        }
        WriteFile(out, out.path, line);
    }

    static std::string FormatLine(int level, const wchar_t* module, const wchar_t* format, va_list args)
    {
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm parts {};
        localtime_r(&ts.tv_sec, &parts);
        char stamp[64];
        const size_t n = strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
        // tv_nsec / 1000000 gives milliseconds from 0 to 999. An strftime failure returns 0 and
        // leaves the stamp starting at the milliseconds.
        snprintf(stamp + n, sizeof stamp - n, ".%03ld [%d:%ld] L%d ", ts.tv_nsec / 1000000, static_cast<int>(getpid()),
                 static_cast<long>(syscall(SYS_gettid)), level);
        std::string line = stamp;
        line += ToUtf8(module ? module : L"");
        line += ": ";
        // FormatWideV consumes args; Write calls FormatLine only once for each va_list.
        AppendCapped(line, ToUtf8(qn::FormatWideV(format, args)));
        line += '\n';
        return line;
    }

    // A caller may hand over a huge text every event (whole statistics dumps):
    // the line is cut so that it never passes kMaxLineBytes, with a visible marker.
    static void AppendCapped(std::string& line, const std::string& text)
    {
        constexpr size_t kMarkerRoom = 48;
        const size_t used = line.size() + 1; // + the newline
        if (used + text.size() <= kMaxLineBytes) {
            line += text;
            return;
        }
        // With a 40-byte header, used is 41 and keep is 8192 - 41 - 48 = 8103. The 48 bytes leave
        // room for the marker, which has at most 21 fixed bytes plus 20 digits.
        size_t keep = kMaxLineBytes > used + kMarkerRoom ? kMaxLineBytes - used - kMarkerRoom : 0;
        keep = std::min(keep, text.size());
        // keep is always below text.size() here, so text[keep] is valid. Backing off while it is a
        // continuation byte makes the cut fall on a lead byte.
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80)
            --keep; // never split a UTF-8 sequence
        size_t more = 0;
        for (size_t i = keep; i < text.size(); ++i)
            more += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        line.append(text, 0, keep);
        line += "\xE2\x80\xA6(" + std::to_string(more) + " more characters)";
    }

    std::mutex mutex_;
    std::string folder_;
    std::map<std::wstring, Output> outputs_;
};

// The controller object handed out by GetLogController2.
struct Controller {
    // base is the first member, which the casts back from VtxLogController* to Controller* depend
    // on.
    VtxLogController base;
    // Starts at 1 for the reference that GetLogController2 gives its caller.
    std::atomic<std::uint32_t> refs;
};

std::uint32_t ControllerAddRef(VtxLogController* self)
{
    return ++reinterpret_cast<Controller*>(self)->refs;
}

std::uint32_t ControllerRelease(VtxLogController* self)
{
    auto* c = reinterpret_cast<Controller*>(self);
    const std::uint32_t left = --c->refs;
    // Deleting the controller leaves the shared Logger and its settings in place.
    if (left == 0)
        delete c;
    return left;
}

// The flush period and the flags are ignored; only a null folder is rejected.
std::int32_t ControllerOpen(VtxLogController*, const wchar_t* folder, std::int32_t, std::int32_t)
{
    if (!folder)
        return -1;
    Logger::Get().Open(folder);
    return 0;
}

std::int32_t ControllerSetOutput(VtxLogController*, const wchar_t* name, std::int32_t, const wchar_t* settings)
{
    if (!name || !settings)
        return -1;
    Logger::Get().SetOutput(name, settings);
    return 0;
}

// Aggregate initialisation fills the table's function pointers in their declared order.
const VtxLogControllerVtbl kControllerVtbl = {ControllerAddRef, ControllerRelease, ControllerOpen,
                                              ControllerSetOutput};

} // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t XLogV(std::int32_t level, const wchar_t* module,
                                                                     const wchar_t* format, va_list args)
{
    // A null module is accepted and is written as an empty name.
    if (!format)
        return -1;
    Logger::Get().Write(level, module, format, args);
    return 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t GetLogController2(VtxLogController** out)
{
    // Each successful call allocates a new controller, which the caller must release.
    if (!out)
        return -1;
    *out = &(new Controller{{&kControllerVtbl}, 1})->base;
    return 0;
}
