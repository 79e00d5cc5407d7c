/*
 * Works out the phone link's URLs, either from the endpoints configuration or, when no relay is
 * configured, from a relay run inside this process and started on demand. The constructor seeds
 * the URLs from the setting. Ensure then keeps them for a configured relay, or starts the local
 * relay and rebuilds them from its port and the LAN address. StartLocalRelay is shared by Ensure
 * and LocalServiceHost, so whichever runs first starts the relay and the other reuses it; the
 * destructor stops it if one was created.
 */
#include "link/LinkEndpoints.h"

#include "host/Log.h"
#include "paper/CLetterConfig.h"
#include "platform/Folders.h"
#include "platform/LanAddress.h"
#include "relay/RelayServer.h"

namespace qn {
namespace {

// Copies the four configuration values into a Setting; preferredPort keeps its default, since the
// configuration supplies none here.
LinkEndpoints::Setting FromConfig(const CLetterConfig& config)
{
    LinkEndpoints::Setting s;
    s.relayUrl = config.RelayServerUrl();
    s.pageUrl = config.PhonePageUrl();
    s.relayConfigured = config.RelayServerConfigured();
    s.pageConfigured = config.PhonePageConfigured();
    return s;
}

} // namespace

LinkEndpoints::LinkEndpoints(Setting setting) : setting_(std::move(setting))
{
    relayUrl_ = setting_.relayUrl;
    publicRelayUrl_ = setting_.relayUrl;
    // The configured page URL counts when either the page or the relay is configured; otherwise,
    // or when it is empty, the built-in default stands. With the in-process relay, Ensure replaces
    // it later unless the page was configured.
    pageUrl_ = setting_.pageConfigured || setting_.relayConfigured ? setting_.pageUrl : std::string();
    if (pageUrl_.empty())
        pageUrl_ = CLetterConfig::kDefaultPhonePageUrl;
}

LinkEndpoints::LinkEndpoints(const CLetterConfig& config) : LinkEndpoints(FromConfig(config)) {}

LinkEndpoints::~LinkEndpoints()
{
    if (relay_)
        relay_->Stop();
}

std::uint16_t LinkEndpoints::LocalPort() const { return relay_ && relay_->IsRunning() ? relay_->Port() : 0; }

bool LinkEndpoints::Ensure()
{
    if (setting_.relayConfigured) {
        // Logs the configured URLs on the first call only; later calls return true at once.
        if (!logged_)
            Log(32, kLogQuillnote, L"Link relay: %S, phone page: %S", relayUrl_.c_str(), pageUrl_.c_str());
        logged_ = true;
        return true;
    }
    // Sharing may have started the relay already; the URLs are set once.
    if (relay_ && relay_->IsRunning() && logged_)
        return true;
    // Reached on the first in-process call, or after the relay stopped; the URLs are then rebuilt
    // from the port the relay actually got.
    if (!StartLocalRelay())
        return false;
    const std::string port = std::to_string(relay_->Port());
    relayUrl_ = "http://127.0.0.1:" + port + "/";
    publicRelayUrl_ = "http://" + lanAddress_ + ":" + port + "/";
    pageUrl_ = setting_.pageConfigured ? setting_.pageUrl : publicRelayUrl_.substr(0, publicRelayUrl_.size() - 1) + kPagePath;
    Log(32, kLogQuillnote, L"Link relay: in-process on port %S, relay %S (this program uses %S), phone page: %S",
        port.c_str(), publicRelayUrl_.c_str(), relayUrl_.c_str(), pageUrl_.c_str());
    logged_ = true;
    return true;
}

std::string LinkEndpoints::PictureFolder()
{
    return Folders::Join(Folders::CacheHome(), "quillnote/pictures");
}

bool LinkEndpoints::StartLocalRelay()
{
    if (relay_ && relay_->IsRunning())
        return true;
    // All interfaces, so that phones on the local network reach it.
    relay::RelayServer::Options options;
    options.upload.storeFolder = PictureFolder();
    std::string error;
    relay_ = std::make_unique<relay::RelayServer>(options);
    // The preferred port is tried first unless it is 0. The fallback on port 0 (any free port)
    // uses a new server object rather than starting the failed one again.
    bool started = setting_.preferredPort != 0 && relay_->Start("0.0.0.0", setting_.preferredPort, &error);
    if (!started) {
        relay_ = std::make_unique<relay::RelayServer>(options);
        started = relay_->Start("0.0.0.0", 0, &error);
    }
    if (!started) {
        // On failure relay_ is left null, so LocalPort reports 0 and the next call tries to start
        // it again.
        relay_.reset();
        Log(64, kLogQuillnote, L"Link relay: the in-process relay did not start: %S", error.c_str());
        return false;
    }
    // The LAN address is looked up only when the relay starts, and is kept for the URLs that
    // Ensure and LocalServiceHost build.
    lanAddress_ = LanAddress::Find();
    return true;
}

std::string LinkEndpoints::LocalServiceHost()
{
    // Starts the local relay even when the link itself uses a configured relay; returns an empty
    // string when it cannot start.
    if (!StartLocalRelay())
        return {};
    return lanAddress_ + ":" + std::to_string(relay_->Port());
}

} // namespace qn
