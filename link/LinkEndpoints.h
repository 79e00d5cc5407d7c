#pragma once
// Where the phone link goes: the relay server and the phone page prefix from
// the endpoints file, or, when that file names no relay, our own relay run in
// this process on all interfaces, so a phone on the same network can pair
// with no server set up by hand.
#include <cstdint>
#include <memory>
#include <string>

namespace qn {

class CLetterConfig;

namespace relay {
class RelayServer;
}

class LinkEndpoints {
public:
    // The in-process relay asks for this port first (one port to open in a
    // firewall) and takes any free port when it is in use.
    static constexpr std::uint16_t kPreferredPort = 38180;
    static constexpr const char* kPagePath = "/imetools/letter/index.html?g=";

    struct Setting {
        std::string relayUrl;
        std::string pageUrl;
        bool relayConfigured = false;
        bool pageConfigured = false;
        std::uint16_t preferredPort = kPreferredPort;
    };

    explicit LinkEndpoints(Setting setting);
    explicit LinkEndpoints(const CLetterConfig& config);
    ~LinkEndpoints();
    LinkEndpoints(const LinkEndpoints&) = delete;
    LinkEndpoints& operator=(const LinkEndpoints&) = delete;

    // Starts the in-process relay when it is needed and not running yet, and
    // logs the chosen URLs. False when the relay could not be started (the
    // URLs then name an unreachable relay and the link fails as it would
    // with an unreachable server).
    bool Ensure();

    // The URL this program's session client connects to. For the in-process
    // relay that is loopback, which stays valid when the LAN address changes.
    const std::string& RelayUrl() const { return relayUrl_; }
    // Prefix of the QR code's URL; the room id follows it.
    const std::string& PageUrl() const { return pageUrl_; }
    // The relay as a phone reaches it (the LAN address for the in-process relay).
    const std::string& PublicRelayUrl() const { return publicRelayUrl_; }

    bool InProcess() const { return !setting_.relayConfigured; }
    // Port of the in-process relay; 0 when none runs.
    std::uint16_t LocalPort() const;

    // The in-process relay's picture service as host:port on the LAN address,
    // started when it does not run yet (also when the link uses another
    // relay); empty when it cannot be started.
    std::string LocalServiceHost();
    // Where the in-process relay keeps uploaded pictures.
    static std::string PictureFolder();

private:
    bool StartLocalRelay();

    Setting setting_;
    std::unique_ptr<relay::RelayServer> relay_;
    std::string relayUrl_;
    std::string pageUrl_;
    std::string publicRelayUrl_;
    std::string lanAddress_;
    bool logged_ = false;
};

} // namespace qn
