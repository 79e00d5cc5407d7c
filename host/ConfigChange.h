#pragma once
// The change description carried by the configuration-change message.
//
// UTF-16 text of lines separated by LF (a CR before an LF is dropped); empty
// lines are skipped. Every other line is
//     <key>=<value>
// key:   begins with '/', 2 to 256 characters, no '=', no blank, no control character
//        (for example /Common/ProxyType);
// value: the rest of the line, at most 4096 characters, in which a backslash
//        starts an escape: \\ \n \t \r stand for a backslash, line feed, tab
//        and carriage return; a backslash before anything else is an error.
// One to 256 entries; a key may appear only once.
//
// Anything else makes the whole description malformed: it is refused as a
// whole, so that a change is never applied in part.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn {

class ConfigChange {
public:
    using Entries = std::vector<std::pair<std::wstring, std::wstring>>;

    static constexpr std::size_t kMaxEntries = 256;
    static constexpr std::size_t kMaxKeyChars = 256;
    static constexpr std::size_t kMaxValueChars = 4096;

    // The entries in order, or nothing with the reason in `why`.
    static std::optional<Entries> Parse(std::u16string_view text, std::string* why = nullptr);
    // The description of `entries` (values escaped); what Parse reads back.
    static std::u16string Format(const Entries& entries);
};

} // namespace qn
