#pragma once
// RegisterWindowMessage: a process-wide number for a message name, from
// 0xC000 on; the same name always gets the same number in one process.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qn {

class RegisteredMessage {
public:
    // 0 when the name is not valid (see WinMsgPacket::ValidName) or the range is used up.
    static std::uint32_t Register(std::string_view name);
    // The number of a name registered before, without registering it.
    static std::uint32_t Find(std::string_view name);
    static std::optional<std::string> NameOf(std::uint32_t number);

    static constexpr std::uint32_t kFirst = 0xC000;
    static constexpr std::uint32_t kLast = 0xFFFF;
};

} // namespace qn
