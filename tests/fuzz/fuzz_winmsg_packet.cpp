// Datagrams reach the message centre from any process of the user: any bytes
// must decode or be refused, a decoded packet must encode back to the same
// bytes, and the change description it may carry must parse or be refused
// (and, when it parses, format back to a description that reads the same).
#include "host/ConfigChange.h"
#include "host/WinMsgPacket.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<qn::WinMsgPacket> packet = qn::WinMsgPacket::Decode(bytes);
    if (!packet)
        return 0;
    if (packet->Encode() != bytes)
        std::abort();
    if (packet->kind == qn::WinMsgPacket::Kind::CopyData) {
        const auto entries = qn::ConfigChange::Parse(packet->text);
        if (entries && qn::ConfigChange::Parse(qn::ConfigChange::Format(*entries)) != entries)
            std::abort();
    }
    return 0;
}
