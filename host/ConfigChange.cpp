/*
 * Reads and writes the key=value change description. Parse takes the text one line at a time,
 * checks each key, unescapes each value and stops at the first bad line, so a caller gets either
 * every entry or none. Format writes entries one per line, each ending in LF, escaping the same
 * four characters that Parse unescapes.
 */
#include "host/ConfigChange.h"

#include "platform/Utf16.h"

#include <set>

namespace qn {
namespace {

// Stores the reason only when the caller passed a place for it. It always yields the empty result,
// so each error path is a single return.
std::optional<ConfigChange::Entries> Refuse(std::string* why, std::string reason)
{
    if (why)
        *why = std::move(reason);
    return std::nullopt;
}

bool ValidKey(std::u16string_view key)
{
    // A length of at least 2 means '/' plus one more character, so "/" alone is refused. The loop
    // below rejects space, every control character and DEL.
    if (key.size() < 2 || key.size() > ConfigChange::kMaxKeyChars || key.front() != u'/')
        return false;
    for (char16_t c : key)
        if (c <= u' ' || c == u'=' || c == 0x7F)
            return false;
    return true;
}

} // namespace

std::optional<ConfigChange::Entries> ConfigChange::Parse(std::u16string_view text, std::string* why)
{
    Entries entries;
    // Holds the converted keys seen so far. A failed insert means the same key came twice.
    std::set<std::wstring> keys;
    // Counts every line, the skipped empty ones too, so a reason names the line as it stands in
    // the original text.
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find(u'\n');
        std::u16string_view line = text.substr(0, end);
        // Without a further LF, the rest of the text is the last line and the loop ends. A
        // trailing LF adds no extra line.
        text = end == std::u16string_view::npos ? std::u16string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // The key ends at the first '='; any later '=' belongs to the value, so "/A=b=c" gives key
        // "/A" and value "b=c".
        const std::size_t eq = line.find(u'=');
        if (eq == std::u16string_view::npos)
            return Refuse(why, where + "no '='");
        const std::u16string_view key = line.substr(0, eq);
        if (!ValidKey(key))
            return Refuse(why, where + "not a configuration key");
        std::u16string value;
        for (std::size_t i = eq + 1; i < line.size(); ++i) {
            char16_t c = line[i];
            if (c == u'\\') {
                if (++i == line.size())
                    return Refuse(why, where + "backslash at the end");
                switch (line[i]) {
                case u'\\': c = u'\\'; break;
                case u'n': c = u'\n'; break;
                case u't': c = u'\t'; break;
                case u'r': c = u'\r'; break;
                default: return Refuse(why, where + "unknown escape");
                }
            } else if (c < u' ' && c != u'\t') {
                return Refuse(why, where + "control character");
            }
            value += c;
        }
        // The limit applies after unescaping, so each two-character escape counts as one
        // character.
        if (value.size() > kMaxValueChars)
            return Refuse(why, where + "value too long");
        std::wstring wideKey = Utf16ToWide(key);
        if (!keys.insert(wideKey).second)
            return Refuse(why, where + "key given twice");
        // Tested only after the duplicate check, so the 257th distinct key is refused, and this
        // reason carries no line prefix.
        if (entries.size() == kMaxEntries)
            return Refuse(why, "more than " + std::to_string(kMaxEntries) + " entries");
        entries.emplace_back(std::move(wideKey), Utf16ToWide(value));
    }
    // An empty text, or one holding only empty lines, is refused.
    if (entries.empty())
        return Refuse(why, "no entries");
    return entries;
}

std::u16string ConfigChange::Format(const Entries& entries)
{
    std::u16string out;
    for (const auto& [key, value] : entries) {
        out += WideToUtf16(key);
        out += u'=';
        // A CR inside a value is written as the escape "\r", so Parse does not drop it as a line
        // ending.
        for (char16_t c : WideToUtf16(value)) {
            switch (c) {
            case u'\\': out += u"\\\\"; break;
            case u'\n': out += u"\\n"; break;
            case u'\t': out += u"\\t"; break;
            case u'\r': out += u"\\r"; break;
            default: out += c; break;
            }
        }
        out += u'\n';
    }
    return out;
}

} // namespace qn
