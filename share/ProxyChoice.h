#pragma once
// Which proxy an upload goes through, from the IME configuration store:
// ProxyType 0 uses the system's setting (SystemProxy), 3 the stored server,
// port, user and encrypted password; anything else, a failed read or no
// store at all means a direct connection.
#include <string>

namespace qn {

class IConfigureInst;

class ProxyChoice {
public:
    bool useProxy = false;
    std::string proxy;        // "http://host:port"
    std::string credentials;  // "user:password"; empty: none
    std::string noProxy;      // hosts that bypass the proxy (system setting only)

    // Reads the store now (a changed setting applies to the next upload).
    static ProxyChoice Choose(IConfigureInst* store);
    // The first "http=" entry of a system server text ("http=p:8080;https=p:8443" -> "p:8080").
    static std::string SystemServerEntry(std::string server);
};

} // namespace qn
