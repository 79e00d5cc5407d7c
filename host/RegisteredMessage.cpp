/*
 * Hands out numbers for message names in order of first registration, counting up from kFirst. A
 * single process-wide table maps both ways under one mutex.
 */
#include "host/RegisteredMessage.h"

#include "host/WinMsgPacket.h"

#include <map>
#include <mutex>
#include <vector>

namespace qn {
namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find take a string_view without building a string. names is indexed by
    // number minus kFirst.
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    std::vector<std::string> names;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();  // used until the process ends
    return *registry;
}

} // namespace

std::uint32_t RegisteredMessage::Register(std::string_view name)
{
    if (!WinMsgPacket::ValidName(name))
        return 0;
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Registering a name again returns the number it already has.
    if (auto it = r.numbers.find(name); it != r.numbers.end())
        return it->second;
    // True once all kLast - kFirst + 1 numbers are taken. With kLast equal to kFirst + 1, a third
    // name gets 0.
    if (r.names.size() > kLast - kFirst)
        return 0;
    const std::uint32_t number = kFirst + std::uint32_t(r.names.size());
    r.names.emplace_back(name);
    r.numbers.emplace(std::string(name), number);
    return number;
}

std::uint32_t RegisteredMessage::Find(std::string_view name)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.numbers.find(name);
    return it == r.numbers.end() ? 0 : it->second;
}

std::optional<std::string> RegisteredMessage::NameOf(std::uint32_t number)
{
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    // Tests number < kFirst first, so the unsigned subtraction cannot wrap around.
    if (number < kFirst || number - kFirst >= r.names.size())
        return std::nullopt;
    return r.names[number - kFirst];
}

} // namespace qn
