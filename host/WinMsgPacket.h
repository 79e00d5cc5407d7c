#pragma once
// One datagram between message centres: a copy-data message (a 32-bit tag and
// UTF-16 text) or a plain message (number, wParam, lParam). A registered
// message travels by its name, since its number is only valid in one process.
//
// Layout, little-endian, exactly 32 + nameBytes + textBytes bytes:
//    0  4  "VTWM"
//    4  1  version, 1
//    5  1  kind: 1 copy-data, 2 plain message
//    6  2  nameBytes (0 to 255): the registered name, printable ASCII; 0 = by number
//    8  4  number: the tag (copy-data) or the message number, when unnamed
//   12  8  wParam (plain message; 0 otherwise)
//   20  8  lParam (plain message; 0 otherwise)
//   28  4  textBytes: UTF-16LE text of a copy-data message (even; 0 otherwise)
//   32     name, then text
// An unnamed plain message must be numbered from 1024 (WM_USER) to 0xBFFF:
// lower numbers are the system's, higher ones are registered numbers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

struct WinMsgPacket {
    enum class Kind : std::uint8_t { CopyData = 1, Message = 2 };

    Kind kind = Kind::Message;
    std::string name;
    std::uint32_t number = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
    std::u16string text;

    static constexpr std::size_t kHeaderBytes = 32;
    static constexpr std::size_t kMaxNameBytes = 255;
    static constexpr std::size_t kMaxBytes = 64 * 1024;
    static constexpr std::size_t kMaxTextChars = (kMaxBytes - kHeaderBytes - kMaxNameBytes) / 2;

    // Empty when the packet cannot be sent (name or text too long, bad name).
    std::string Encode() const;
    // Nothing, with the reason in `why`, unless the bytes are exactly one valid packet.
    static std::optional<WinMsgPacket> Decode(std::string_view bytes, std::string* why = nullptr);

    static bool ValidName(std::string_view name);
};

} // namespace qn
