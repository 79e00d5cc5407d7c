/*
 * Reads the proxy settings from the configuration store and turns them into libcurl's terms: the
 * system proxy for type 0, the stored server, port and credentials for type 3, and a direct
 * connection otherwise or when a required read fails.
 */
#include "share/ProxyChoice.h"

#include "host/CConfigureInst.h"
#include "platform/SystemProxy.h"
#include "share/ProxyPassword.h"

namespace qn {

std::string ProxyChoice::SystemServerEntry(std::string server)
{
    // Every "http=" marker is erased, then the text up to the first ';' is kept; a bare "p:8080"
    // has neither and comes back unchanged.
    for (size_t at; (at = server.find("http=")) != std::string::npos;)
        server.erase(at, 5);
    return server.substr(0, server.find(';'));
}

ProxyChoice ProxyChoice::Choose(IConfigureInst* store)
{
    ProxyChoice choice;
    if (!store)
        return choice;
    std::int32_t type = 1;
    if (!store->GetInt(CConfigureInst::kProxyType, type))
        return choice;
    CIMEBuffer server;
    CIMEBuffer port;
    // Server and port must both read successfully even for type 0, which does not use them.
    if (!store->GetNarrow(CConfigureInst::kProxyServer, server) || !store->GetNarrow(CConfigureInst::kProxyPort, port))
        return choice;
    CIMEBuffer user;
    CIMEBuffer password;
    store->GetNarrow(CConfigureInst::kProxyUser, user);
    store->GetWide(CConfigureInst::kProxyPassword, password);
    // Decrypted before the type is checked, though only type 3 uses it.
    const std::string plain = ProxyPassword::Decrypt(password.Wide());

    if (type == 0) {
        bool enabled = false;
        std::string system;
        if (SystemProxy::Read(enabled, system) && enabled) {
            choice.useProxy = true;
            choice.proxy = "http://" + SystemServerEntry(system);
            choice.noProxy = SystemProxy::NoProxy();
        }
    } else if (type == 3) {
        choice.useProxy = true;
        choice.proxy = "http://" + server.Narrow() + ":" + port.Narrow();
        // Credentials are set when either part is present, so a password with no user gives
        // ":password".
        if (!user.Narrow().empty() || !plain.empty())
            choice.credentials = user.Narrow() + ":" + plain;
    }
    return choice;
}

} // namespace qn
