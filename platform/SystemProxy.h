#pragma once
// The system's proxy setting for plain HTTP: the `http_proxy` environment
// variable (then `HTTP_PROXY`), the stand-in of the Internet Settings'
// ProxyEnable and ProxyServer values, and `no_proxy` (then `NO_PROXY`).
#include <string>
#include <string_view>

namespace qn {

class SystemProxy {
public:
    // True when the setting could be read, which on Linux it always can:
    // `enabled` when a variable is set and not empty, `server` its host:port
    // with any scheme ("http://") and trailing slashes removed (credentials
    // written as user:password@ before the host stay).
    static bool Read(bool& enabled, std::string& server);
    // The hosts that bypass the proxy, as libcurl's NOPROXY takes them; empty when none.
    static std::string NoProxy();

    // The server text of a proxy variable's value.
    static std::string ServerOf(std::string_view value);
};

} // namespace qn
