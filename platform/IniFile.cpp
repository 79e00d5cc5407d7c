/*
 * Reads, queries and rewrites INI files held as a list of lines, each keeping both its decoded
 * text and its original bytes. Parse detects the encoding from a byte-order mark, splits on
 * newline code units and classifies each line as a header, an entry or other. Queries and edits
 * locate a section through SectionRange and scan its body. Serialize writes unedited lines back
 * byte for byte and re-encodes only edited ones. The file-level forms pair a flock on one
 * descriptor with Load or EditFile, so reading, parsing, editing and rewriting one file all happen
 * under a single lock.
 */
#include "platform/IniFile.h"

#include "platform/Utf16.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace qn {
namespace {

// Only ASCII letters are folded; any other character must match exactly.
wchar_t FoldCase(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c; }

bool SameName(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\v' || c == L'\f'; }

std::wstring_view Trim(std::wstring_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Owns a descriptor; closing also drops its flock.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
};

IniFile::Status StatusOfErrno(int err)
{
    // ENOTDIR covers a path whose folder part is a file, which is reported like a missing file.
    return (err == ENOENT || err == ENOTDIR) ? IniFile::Status::Missing : IniFile::Status::Unreadable;
}

bool ReadAll(int fd, std::string& out)
{
    out.clear();
    char buf[65536];
    for (;;) {
        // Reading at the current length fills the string from offset 0 whatever the descriptor's
        // position, and EINTR retries the call.
        ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
        // Reading stops as soon as the size passes the limit and still reports success, so the
        // caller sees the oversize and returns TooLarge without reading the rest.
        if (out.size() > IniFile::kMaxFileBytes)
            return true;
    }
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    // ftruncate cuts off bytes left over from longer previous content; a zero-byte write counts as
    // failure, so the loop cannot spin.
    return ftruncate(fd, static_cast<off_t>(data.size())) == 0;
}

} // namespace

IniFile IniFile::Parse(std::string_view bytes)
{
    IniFile ini;
    size_t unit = 1;
    auto uc = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // Without any mark the encoding stays Utf8 and lines are scanned in one-byte units.
    if (bytes.size() >= 2 && uc(0) == 0xFF && uc(1) == 0xFE) {
        ini.encoding_ = Encoding::Utf16Le;
        unit = 2;
        bytes.remove_prefix(2);
    } else if (bytes.size() >= 2 && uc(0) == 0xFE && uc(1) == 0xFF) {
        ini.encoding_ = Encoding::Utf16Be;
        unit = 2;
        bytes.remove_prefix(2);
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        ini.encoding_ = Encoding::Utf8Bom;
        bytes.remove_prefix(3);
    }
    // A lone byte at the end of UTF-16 text cannot form a code unit; it is dropped so that the
    // two-byte scan never reads past the end.
    if (unit == 2 && bytes.size() % 2)
        bytes.remove_suffix(1);
    const bool bigEndian = ini.encoding_ == Encoding::Utf16Be;
    auto isNewline = [&](size_t i) {
        if (unit == 1)
            return bytes[i] == '\n';
        // A newline is matched as a whole aligned code unit, so in UTF-16 a 0x0A byte inside
        // another character does not split the line.
        return bigEndian ? (bytes[i] == 0 && bytes[i + 1] == '\n') : (bytes[i] == '\n' && bytes[i + 1] == 0);
    };
    auto decode = [&](std::string_view lineBytes) {
        if (unit == 1)
            return Utf8ToWide(lineBytes);
        std::string le(lineBytes);
        // Big-endian units are swapped into little-endian order, so one decoder handles both.
        if (bigEndian)
            for (size_t i = 0; i + 1 < le.size(); i += 2)
                std::swap(le[i], le[i + 1]);
        return Utf16ToWide(LeBytesToUtf16(le));
    };

    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = start;
        while (end < bytes.size() && !isNewline(end))
            end += unit;
        // original keeps the exact bytes, so an unchanged line is written back as read even when
        // it does not decode cleanly.
        Line line{Line::Kind::Other, decode(bytes.substr(start, end - start)), {}, {}, std::string(bytes.substr(start, end - start)), false};
        if (!line.raw.empty() && line.raw.back() == L'\r') {
            line.raw.pop_back();
            // In UTF-16 the carriage return is two bytes, hence unit. A single CRLF line is enough
            // to make the whole file be written with CRLF.
            line.original.erase(line.original.size() - unit);
            ini.crlf_ = true;
        }
        // Skips the newline unit. For a last line without a newline, start passes the end and the
        // loop stops, so no empty line is added; Serialize ends every line with a newline.
        start = end + unit;

        std::wstring_view body = Trim(line.raw);
        if (body.empty() || body.front() == L';' || body.front() == L'#') {
            // blank or comment
        } else if (body.front() == L'[') {
            // rfind takes the last ']', so "[a]b]" names the section "a]b" and any text after the
            // last ']' is ignored.
            size_t close = body.rfind(L']');
            if (close == std::wstring_view::npos) {
                ++ini.malformed_;
            } else {
                line.kind = Line::Kind::Section;
                line.name = Trim(body.substr(1, close - 1));
            }
        } else if (size_t eq = body.find(L'='); eq == std::wstring_view::npos) {
            ++ini.malformed_;
        } else {
            line.kind = Line::Kind::Entry;
            line.name = Trim(body.substr(0, eq));
            line.value = Trim(body.substr(eq + 1));
        }
        ini.lines_.push_back(std::move(line));
    }
    return ini;
}

IniFile::Status IniFile::Load(const std::string& path, IniFile& out)
{
    out = IniFile();
    // Fd closes the descriptor on every return path below, which also releases the lock.
    Fd f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0)
        return StatusOfErrno(errno);
    struct stat st {};
    // Opening a folder read-only succeeds, so folders are rejected here.
    if (fstat(f.fd, &st) != 0 || S_ISDIR(st.st_mode))
        return Status::Unreadable;
    // A writer holding the exclusive lock gives Busy at once instead of a wait.
    if (flock(f.fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK ? Status::Busy : Status::Unreadable;
    std::string bytes;
    if (!ReadAll(f.fd, bytes))
        return Status::Unreadable;
    if (bytes.size() > kMaxFileBytes)
        return Status::TooLarge;
    out = Parse(bytes);
    return Status::Ok;
}

std::pair<size_t, size_t> IniFile::SectionRange(std::wstring_view section) const
{
    size_t i = 0;
    // Keys before the first header form the section "".
    bool inSection = section.empty();
    // The search stops at the first header of that name, so the body under a repeated header of
    // the same name is never scanned.
    if (!inSection) {
        for (; i < lines_.size(); ++i)
            if (lines_[i].kind == Line::Kind::Section && SameName(lines_[i].name, section))
                break;
        // An empty section name never gets here, so the "" range always exists; it can be empty,
        // e.g. [0, 0) when the file starts with a header.
        if (i == lines_.size())
            return {std::string::npos, std::string::npos};
        ++i;
    }
    size_t end = i;
    // The body ends at the next header of any name or at the end of the lines.
    while (end < lines_.size() && lines_[end].kind != Line::Kind::Section)
        ++end;
    return {i, end};
}

std::optional<std::wstring> IniFile::Find(std::wstring_view section, std::wstring_view key) const
{
    auto [first, last] = SectionRange(section);
    if (first == std::string::npos)
        return std::nullopt;
    for (size_t i = first; i < last; ++i)
        if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key))
            return lines_[i].value;
    return std::nullopt;
}

bool IniFile::HasSection(std::wstring_view section) const
{
    return SectionRange(section).first != std::string::npos;
}

std::vector<std::wstring> IniFile::Sections() const
{
    std::vector<std::wstring> out;
    for (const Line& line : lines_)
        if (line.kind == Line::Kind::Section)
            out.push_back(line.name);
    return out;
}

std::vector<std::wstring> IniFile::Keys(std::wstring_view section) const
{
    std::vector<std::wstring> out;
    auto [first, last] = SectionRange(section);
    for (size_t i = first; first != std::string::npos && i < last; ++i)
        if (lines_[i].kind == Line::Kind::Entry)
            out.push_back(lines_[i].name);
    return out;
}

std::wstring IniFile::GetString(std::wstring_view section, std::wstring_view key, std::wstring_view defaultValue,
                                size_t bufferChars) const
{
    std::wstring value;
    if (auto found = Find(section, key)) {
        value = std::move(*found);
        // Quotes are removed only when both ends hold the same quote character: 'x' gives x, while
        // "x' is kept as is.
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
    } else {
        // Only spaces are removed from the default, not tabs; a found value is not touched here.
        while (!defaultValue.empty() && defaultValue.back() == L' ')
            defaultValue.remove_suffix(1);
        value = defaultValue;
    }
    if (size_t nul = value.find(L'\0'); nul != std::wstring::npos)
        value.resize(nul);
    // With bufferChars 0 not even the terminator fits, so the result is empty. Example: "abcdef"
    // with bufferChars 4 gives "abc".
    if (bufferChars == 0)
        return {};
    if (value.size() > bufferChars - 1)
        value.resize(bufferChars - 1);
    return value;
}

int IniFile::GetInt(std::wstring_view section, std::wstring_view key, int defaultValue) const
{
    auto found = Find(section, key);
    if (!found)
        return defaultValue;
    std::wstring_view s = Trim(*found);
    bool negative = false;
    // Example: " -12x" gives -12, while "abc" and "-" both give 0.
    if (!s.empty() && (s.front() == L'-' || s.front() == L'+')) {
        negative = s.front() == L'-';
        s.remove_prefix(1);
    }
    long long v = 0;
    for (wchar_t c : s) {
        if (c < L'0' || c > L'9')
            break;
        v = v * 10 + (c - L'0');
        // Accumulation stops once the value passes INT_MAX + 1, so long digit runs cannot overflow
        // long long. INT_MAX + 1 itself is allowed, so "-2147483648" gives exactly INT_MIN and
        // larger magnitudes clamp.
        if (v > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    v = negative ? -v : v;
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void IniFile::SetString(std::wstring_view section, std::wstring_view key, std::wstring_view value)
{
    // raw keeps the value untrimmed as written, and value holds the trimmed form that Find
    // returns. edited makes Serialize encode raw instead of writing original bytes.
    Line entry{Line::Kind::Entry, std::wstring(key) + L"=" + std::wstring(value), std::wstring(key),
               std::wstring(Trim(value)), {}, true};
    auto [first, last] = SectionRange(section);
    // An empty section name always has a range, so this branch never writes a "[]" header.
    if (first == std::string::npos) {
        lines_.push_back({Line::Kind::Section, L"[" + std::wstring(section) + L"]", std::wstring(section), {}, {}, true});
        lines_.push_back(std::move(entry));
        return;
    }
    for (size_t i = first; i < last; ++i) {
        if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key)) {
            // The key keeps the spelling already in the file, so setting "key" over "Key=1" writes
            // "Key=...".
            entry.raw = lines_[i].name + L"=" + std::wstring(value);
            entry.name = lines_[i].name;
            lines_[i] = std::move(entry);
            return;
        }
    }
    // After the section's last entry, so trailing blank lines stay between sections.
    size_t at = last;
    // Example: a body [k=1, blank, blank] gets the new entry at index 1, right after k=1. Comment
    // lines are not stepped over this way.
    while (at > first && lines_[at - 1].kind == Line::Kind::Other && Trim(lines_[at - 1].raw).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
}

void IniFile::RemoveKey(std::wstring_view section, std::wstring_view key)
{
    auto [first, last] = SectionRange(section);
    for (size_t i = first; first != std::string::npos && i < last; ++i) {
        // Only the first match is removed, and a later duplicate key then becomes the one Find
        // returns.
        if (lines_[i].kind == Line::Kind::Entry && SameName(lines_[i].name, key)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void IniFile::RemoveSection(std::wstring_view section)
{
    auto [first, last] = SectionRange(section);
    if (first == std::string::npos)
        return;
    // first - 1 is the header line itself. For "" there is no header, so every line before the
    // first header is removed, comments included.
    size_t from = section.empty() ? first : first - 1;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(from), lines_.begin() + static_cast<std::ptrdiff_t>(last));
}

std::string IniFile::Serialize() const
{
    auto encode = [this](std::wstring_view text) {
        if (encoding_ == Encoding::Utf8 || encoding_ == Encoding::Utf8Bom)
            return WideToUtf8(text);
        std::string bytes = Utf16ToLeBytes(WideToUtf16(text));
        if (encoding_ == Encoding::Utf16Be)
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
        return bytes;
    };
    std::string out;
    switch (encoding_) {
    case Encoding::Utf8: break;
    // The byte-order mark is written back as it was read.
    case Encoding::Utf8Bom: out = "\xEF\xBB\xBF"; break;
    case Encoding::Utf16Le: out = "\xFF\xFE"; break;
    case Encoding::Utf16Be: out = "\xFE\xFF"; break;
    }
    // The newline is encoded too, so UTF-16 files get two-byte line ends in the right order.
    const std::string newline = encode(crlf_ ? L"\r\n" : L"\n");
    for (const Line& line : lines_) {
        // Every line is followed by a newline, the last one included.
        out += line.edited ? encode(line.raw) : line.original;
        out += newline;
    }
    return out;
}

IniFile::ReadResult IniFile::ReadString(const std::string& path, std::wstring_view section, std::wstring_view key,
                                        std::wstring_view defaultValue, size_t bufferChars)
{
    IniFile ini;
    // When Load fails the object stays empty, so the default comes back and status tells why.
    Status status = Load(path, ini);
    return {status, ini.GetString(section, key, defaultValue, bufferChars)};
}

template <typename Edit>
IniFile::Status IniFile::EditFile(const std::string& path, Edit edit)
{
    // O_CREAT makes a missing file, which then parses as empty UTF-8 with no lines; its folder
    // must already exist.
    Fd f{open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)};
    if (f.fd < 0)
        return StatusOfErrno(errno);
    bool locked = false;
    // 100 tries with 10 ms pauses give a writer about one second before Busy, while errors other
    // than contention end the call at once.
    for (int attempt = 0; attempt < 100 && !locked; ++attempt) {
        locked = flock(f.fd, LOCK_EX | LOCK_NB) == 0;
        if (!locked && errno != EWOULDBLOCK)
            return Status::Unreadable;
        if (!locked)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!locked)
        return Status::Busy;
    std::string bytes;
    // The content is read through the locked descriptor, so another writer that takes the lock
    // cannot change it between the read and the rewrite.
    if (!ReadAll(f.fd, bytes))
        return Status::Unreadable;
    // Never rewrite what could not be read whole.
    if (bytes.size() > kMaxFileBytes)
        return Status::TooLarge;
    IniFile ini = Parse(bytes);
    edit(ini);
    // The rewrite goes through the same descriptor, so the exclusive lock stays held until Fd
    // closes it after the write.
    return WriteAll(f.fd, ini.Serialize()) ? Status::Ok : Status::Unreadable;
}

IniFile::Status IniFile::WriteString(const std::string& path, std::wstring_view section, std::wstring_view key,
                                     std::optional<std::wstring_view> value)
{
    // An absent value removes the key, while an empty view still writes "key=".
    return EditFile(path, [&](IniFile& ini) {
        if (value)
            ini.SetString(section, key, *value);
        else
            ini.RemoveKey(section, key);
    });
}

IniFile::Status IniFile::RemoveSection(const std::string& path, std::wstring_view section)
{
    return EditFile(path, [&](IniFile& ini) { ini.RemoveSection(section); });
}

} // namespace qn
