// quillnote-relay --listen ADDR:PORT [--page-dir DIR] [--memory-budget MIB]
//                 [--trusted-proxy ADDR[,ADDR...]]... [--store DIR] [--store-quota MIB]
//                 [--public-url URL] [--upload-rate PER_MINUTE] [--no-uploads]
//                 [--connection-rate PER_SECOND]
// --trusted-proxy names reverse proxies in front of the relay (nginx: usually
// 127.0.0.1 and ::1); their X-Forwarded-For tells which client a request is for.
// Runs the relay until SIGINT or SIGTERM. Prints "listening on ADDR:PORT" with
// the real port (useful with port 0) on stdout once it accepts connections.
// Uploaded pictures go to --store, by default a folder under the user's cache folder.
#include "relay/RelayServer.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool SplitListen(const std::string& text, std::string& address, unsigned& port)
{
    // Splits at the last colon so an IPv6 address keeps its own colons, and brackets are stripped:
    // "[::1]:8080" gives ::1 and 8080. The port needs one to five digits and at most 65535; port 0
    // is accepted.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size())
        return false;
    address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const std::string digits = text.substr(colon + 1);
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoul(digits);
    return port <= 65535 && !address.empty();
}

int Usage()
{
    std::fprintf(stderr, "usage: quillnote-relay --listen ADDR:PORT [--page-dir DIR] [--memory-budget MIB]\n"
                         "                       [--trusted-proxy ADDR[,ADDR...]]... [--store DIR] [--store-quota MIB]\n"
                         "                       [--public-url URL] [--upload-rate PER_MINUTE] [--no-uploads]\n"
                         "                       [--connection-rate PER_SECOND]\n");
    return 2;
}

std::string DefaultStore()
{
    // XDG_CACHE_HOME counts only when absolute; otherwise $HOME/.cache, or /tmp/.cache when HOME
    // is unset or empty.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base = cache && cache[0] == '/' ? cache : "";
    if (base.empty()) {
        const char* home = std::getenv("HOME");
        base = std::string(home && home[0] ? home : "/tmp") + "/.cache";
    }
    return base + "/quillnote-relay/pictures";
}

bool PositiveNumber(const char* text, double& out)
{
    // The whole text must be a number above zero: "1.5" passes, while "", "0", "-2" and "3x" fail.
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && out > 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address = "0.0.0.0";
    unsigned port = 8080;
    qn::relay::RelayServer::Options options;
    bool uploads = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option missing its value falls through to the final else and prints usage.
        if (arg == "--listen" && i + 1 < argc) {
            if (!SplitListen(argv[++i], address, port))
                return Usage();
        } else if (arg == "--page-dir" && i + 1 < argc) {
            options.pageFolder = argv[++i];
        } else if (arg == "--trusted-proxy" && i + 1 < argc) {
            options.trustedProxies.push_back(argv[++i]);
        } else if (arg == "--memory-budget" && i + 1 < argc) {
            const std::string mib = argv[++i];
            // At most six digits and not zero; the MiB count is shifted by 20 into bytes, so 64
            // becomes 67108864.
            if (mib.empty() || mib.size() > 6 || mib.find_first_not_of("0123456789") != std::string::npos || std::stoul(mib) == 0)
                return Usage();
            options.memoryBudgetBytes = std::stoul(mib) << 20;
        } else if (arg == "--store" && i + 1 < argc) {
            options.upload.storeFolder = argv[++i];
        } else if (arg == "--store-quota" && i + 1 < argc) {
            double mib = 0;
            if (!PositiveNumber(argv[++i], mib))
                return Usage();
            // Fractional MiB are allowed: 1.5 gives 1572864 bytes.
            options.upload.store.quotaBytes = static_cast<std::uint64_t>(mib * 1024 * 1024);
        } else if (arg == "--public-url" && i + 1 < argc) {
            options.upload.publicBase = argv[++i];
            // Trailing slashes are dropped because the picture prefix appended to it starts with
            // '/'.
            while (!options.upload.publicBase.empty() && options.upload.publicBase.back() == '/')
                options.upload.publicBase.pop_back();
        } else if (arg == "--upload-rate" && i + 1 < argc) {
            double rate = 0;
            if (!PositiveNumber(argv[++i], rate))
                return Usage();
            options.upload.rate.perMinute = rate;
            // Burst is half the per-minute rate but at least one: 10 per minute gives 5, 1 per
            // minute gives 1.
            options.upload.rate.burst = std::max(1.0, rate / 2);
        } else if (arg == "--connection-rate" && i + 1 < argc) {
            double rate = 0;
            if (!PositiveNumber(argv[++i], rate))
                return Usage();
            options.connectionRatePerSecond = rate;
            // The connection burst is twice the per-second rate, so 5 per second allows 10 at
            // once.
            options.connectionBurst = 2 * rate;
        } else if (arg == "--no-uploads") {
            uploads = false;
        } else {
            return Usage();
        }
    }

    // An empty store folder is how the options say there is no upload service; otherwise a missing
    // --store falls back to the cache folder.
    if (!uploads)
        options.upload.storeFolder.clear();
    else if (options.upload.storeFolder.empty())
        options.upload.storeFolder = DefaultStore();

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the network thread starts, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writes to a closed socket then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    qn::relay::RelayServer server(options);
    std::string error;
    // SplitListen has already kept the port within 65535, so the cast to 16 bits loses nothing.
    if (!server.Start(address, static_cast<std::uint16_t>(port), &error)) {
        std::fprintf(stderr, "quillnote-relay: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", address.c_str(), unsigned(server.Port()));
    // Flushed at once so a caller reading stdout through a pipe sees the line without waiting for
    // exit.
    std::fflush(stdout);
    int signal = 0;
    // Blocks until SIGINT or SIGTERM arrives; which one it was does not change the shutdown.
    sigwait(&signals, &signal);
    server.Stop();
    return 0;
}
