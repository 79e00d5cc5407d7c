/*
 * Derives the HTTP proxy setting from environment variables, the lowercase name checked before the
 * uppercase one, with an empty value counting as unset.
 */
#include "platform/SystemProxy.h"

#include <cstdlib>

namespace qn {

namespace {

std::string FirstSet(const char* a, const char* b)
{
    for (const char* name : {a, b}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return {};
}

} // namespace

std::string SystemProxy::ServerOf(std::string_view value)
{
    const size_t scheme = value.find("://");
    if (scheme != std::string_view::npos)
        value.remove_prefix(scheme + 3);
    while (!value.empty() && value.back() == '/')
        value.remove_suffix(1);
    return std::string(value);
}

bool SystemProxy::Read(bool& enabled, std::string& server)
{
    const std::string value = FirstSet("http_proxy", "HTTP_PROXY");
    enabled = !value.empty();
    server = ServerOf(value);
    return true;
}

std::string SystemProxy::NoProxy()
{
    return FirstSet("no_proxy", "NO_PROXY");
}

} // namespace qn
