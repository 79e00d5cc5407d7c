#pragma once
// Private-profile INI files with the Windows behaviour callers rely on:
// section and key names compare case-insensitively, the first section and the
// first key of a name win, names and values are trimmed of blanks, a value in
// matching quotes loses them, a missing file/section/key yields the default,
// and a read copies at most bufferChars - 1 characters.
//
// Text: UTF-8 (BOM optional) or UTF-16 with a byte-order mark; a write keeps
// the file's encoding and line ends. Lines starting with ';' or '#' are
// comments; keys before the first section header belong to the section "".
// Lines without '=' and header lines without ']' are skipped and counted in
// MalformedLines(). Files above kMaxFileBytes are refused (TooLarge).
//
// Concurrency: a reader holds a shared flock, a writer an exclusive one while
// it rewrites the file in place; a reader that meets a writer gets Busy (the
// stand-in of a sharing violation), a writer waits up to a second.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qn {

class IniFile {
public:
    enum class Status { Ok, Missing, Busy, Unreadable, TooLarge };
    static constexpr size_t kMaxFileBytes = 16u << 20;

    // Parses file bytes (the string form is what tests feed).
    static IniFile Parse(std::string_view bytes);
    // Loads a file; on any status but Ok, `out` is left empty.
    static Status Load(const std::string& path, IniFile& out);

    std::optional<std::wstring> Find(std::wstring_view section, std::wstring_view key) const;
    bool HasSection(std::wstring_view section) const;
    std::vector<std::wstring> Sections() const;
    std::vector<std::wstring> Keys(std::wstring_view section) const;

    // GetPrivateProfileString: the value (or the default, trailing blanks
    // removed), cut at the first NUL and to bufferChars - 1 characters.
    std::wstring GetString(std::wstring_view section, std::wstring_view key,
                           std::wstring_view defaultValue, size_t bufferChars) const;
    // GetPrivateProfileInt: the default when missing, else the leading decimal
    // integer of the value (0 when there is none), clamped to int.
    int GetInt(std::wstring_view section, std::wstring_view key, int defaultValue) const;

    // Changes in memory; the section is appended when missing.
    void SetString(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    void RemoveKey(std::wstring_view section, std::wstring_view key);
    void RemoveSection(std::wstring_view section);

    // File bytes in the encoding and line ends the file was read with.
    std::string Serialize() const;
    size_t MalformedLines() const { return malformed_; }

    // One-call forms over a file, like the Win32 functions.
    struct ReadResult {
        Status status;
        std::wstring value;
    };
    static ReadResult ReadString(const std::string& path, std::wstring_view section, std::wstring_view key,
                                 std::wstring_view defaultValue, size_t bufferChars);
    // A missing value removes the key; the file (not its folder) is created when missing.
    static Status WriteString(const std::string& path, std::wstring_view section, std::wstring_view key,
                              std::optional<std::wstring_view> value);
    static Status RemoveSection(const std::string& path, std::wstring_view section);

private:
    enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };
    struct Line {
        enum class Kind { Section, Entry, Other } kind;
        std::wstring raw;
        std::wstring name;  // section or key name
        std::wstring value; // entry value as stored (trimmed)
        std::string original; // the line's bytes as read, written back unless edited
        bool edited = false;
    };

    // Index range [first, last) of the section's body lines; first == npos when missing.
    std::pair<size_t, size_t> SectionRange(std::wstring_view section) const;
    template <typename Edit>
    static Status EditFile(const std::string& path, Edit edit);

    std::vector<Line> lines_;
    Encoding encoding_ = Encoding::Utf8;
    bool crlf_ = false;
    size_t malformed_ = 0;
};

} // namespace qn
