/*
 * Encode and Decode carry a WinMsgPacket to and from the datagram layout described in the header,
 * reading and writing each field at its fixed offset through the little-endian Put and Get
 * helpers. Encode returns an empty string for a packet that cannot be sent. Decode checks every
 * header field, and that the lengths add up to exactly the datagram's size, before it fills a
 * packet. It reports the first check that fails through `why`.
 */
#include "host/WinMsgPacket.h"

#include <cstring>

namespace qn {
namespace {

constexpr char kMagic[4] = {'V', 'T', 'W', 'M'};
constexpr std::uint8_t kVersion = 1;
// Unnamed plain messages must lie in [1024, 0xC000), that is 1024 to 0xBFFF.
constexpr std::uint32_t kFirstUserMessage = 1024;
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

// Writes the low sizeof(T) bytes, least significant first: a uint16 0x1234 at offset 6 becomes
// 0x34 at 6 and 0x12 at 7. The string must already be long enough.
template <typename T>
void Put(std::string& out, std::size_t at, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[at + i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xFF);
}

// Reads sizeof(T) bytes, least significant first, with no bounds check; Decode checks the lengths
// before it reads anything.
template <typename T>
T Get(std::string_view in, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<T>(value);
}

// Returns nullopt so that a check can `return Refuse(...)` directly; a null `why` just drops the
// reason.
std::optional<WinMsgPacket> Refuse(std::string* why, const char* reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

} // namespace

bool WinMsgPacket::ValidName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // Whether char is signed or not, bytes of 0x80 and above fail one of these tests.
    for (char c : name)
        if (c < 0x21 || c > 0x7E)
            return false;
    return true;
}

std::string WinMsgPacket::Encode() const
{
    const bool named = !name.empty();
    if (named && !ValidName(name))
        return {};
    // A named message is sent by name with number 0, so only an unnamed one has its number
    // checked.
    if (kind == Kind::Message && !named && (number < kFirstUserMessage || number >= kFirstRegisteredMessage))
        return {};
    // Text is written only for copy-data, so text set on a plain message is dropped.
    const std::size_t textBytes = kind == Kind::CopyData ? text.size() * 2 : 0;
    const std::size_t total = kHeaderBytes + name.size() + textBytes;
    if (total > kMaxBytes)
        return {};
    std::string out(total, '\0');
    std::memcpy(out.data(), kMagic, 4);
    Put<std::uint8_t>(out, 4, kVersion);
    Put<std::uint8_t>(out, 5, static_cast<std::uint8_t>(kind));
    Put<std::uint16_t>(out, 6, static_cast<std::uint16_t>(name.size()));
    // Named packets carry number 0, because Decode refuses a packet with both a name and a number.
    Put<std::uint32_t>(out, 8, named ? 0 : number);
    if (kind == Kind::Message) {
        Put<std::uint64_t>(out, 12, wParam);
        // The signed lParam travels as its two's-complement bits, and Decode casts it back.
        Put<std::uint64_t>(out, 20, static_cast<std::uint64_t>(lParam));
    }
    Put<std::uint32_t>(out, 28, static_cast<std::uint32_t>(textBytes));
    std::memcpy(out.data() + kHeaderBytes, name.data(), name.size());
    for (std::size_t i = 0; i < textBytes / 2; ++i)
        Put<std::uint16_t>(out, kHeaderBytes + name.size() + 2 * i, static_cast<std::uint16_t>(text[i]));
    return out;
}

std::optional<WinMsgPacket> WinMsgPacket::Decode(std::string_view bytes, std::string* why)
{
    if (bytes.size() < kHeaderBytes)
        return Refuse(why, "shorter than a header");
    if (bytes.size() > kMaxBytes)
        return Refuse(why, "too long");
    if (std::memcmp(bytes.data(), kMagic, 4) != 0)
        return Refuse(why, "not a message-centre packet");
    if (Get<std::uint8_t>(bytes, 4) != kVersion)
        return Refuse(why, "unknown version");
    WinMsgPacket p;
    const std::uint8_t kind = Get<std::uint8_t>(bytes, 5);
    if (kind != std::uint8_t(Kind::CopyData) && kind != std::uint8_t(Kind::Message))
        return Refuse(why, "unknown kind");
    p.kind = static_cast<Kind>(kind);
    const std::size_t nameBytes = Get<std::uint16_t>(bytes, 6);
    const std::size_t textBytes = Get<std::uint32_t>(bytes, 28);
    if (nameBytes > kMaxNameBytes)
        return Refuse(why, "name too long");
    if (textBytes % 2 != 0)
        return Refuse(why, "odd text length");
    if (p.kind == Kind::Message && textBytes != 0)
        return Refuse(why, "text in a plain message");
    // Once the lengths match exactly, every later read lies inside `bytes`, and trailing bytes are
    // refused.
    if (kHeaderBytes + nameBytes + textBytes != bytes.size())
        return Refuse(why, "lengths do not match the datagram");
    p.name.assign(bytes.substr(kHeaderBytes, nameBytes));
    if (nameBytes && !ValidName(p.name))
        return Refuse(why, "bad name");
    p.number = Get<std::uint32_t>(bytes, 8);
    if (nameBytes && p.number != 0)
        return Refuse(why, "both a name and a number");
    if (p.kind == Kind::Message) {
        if (!nameBytes && (p.number < kFirstUserMessage || p.number >= kFirstRegisteredMessage))
            return Refuse(why, "message number outside the user range");
        p.wParam = Get<std::uint64_t>(bytes, 12);
        p.lParam = static_cast<std::int64_t>(Get<std::uint64_t>(bytes, 20));
    } else if (Get<std::uint64_t>(bytes, 12) != 0 || Get<std::uint64_t>(bytes, 20) != 0) {
        return Refuse(why, "parameters in a copy-data message");
    }
    p.text.resize(textBytes / 2);
    for (std::size_t i = 0; i < p.text.size(); ++i)
        p.text[i] = static_cast<char16_t>(Get<std::uint16_t>(bytes, kHeaderBytes + nameBytes + 2 * i));
    return p;
}

} // namespace qn
