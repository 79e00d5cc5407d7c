#pragma once
// The share page the desktop opens in the browser after an upload
// ("/?click=1&to=<target>&url=<page>&pic=<picture>&title=<text>"): it shows
// the letter and forwards to the social network's own share address for the
// target; for a network that no longer exists (or has no web share address)
// it offers the picture for download and says why.
#include <string>
#include <string_view>

namespace qn::relay {

class SharePage {
public:
    struct Target {
        const char* code;      // "tsina", ...
        const char* network;   // shown to the user
        // The network's share address before its parameters; nullptr when it has none.
        const char* address;
        const char* urlKey;
        const char* titleKey;
        const char* pictureKey;
    };

    // The row of a target code (compared without case), or nullptr.
    static const Target* Find(std::string_view code);

    // The network's share address for the decoded values, each parameter
    // percent-encoded once; empty when the target has none.
    static std::string ForwardAddress(std::string_view to, std::string_view url, std::string_view picture,
                                      std::string_view title);

    // Whether a value may be shown as a link or picture: an http(s) address
    // without blanks, quotes or control characters.
    static bool IsWebAddress(std::string_view text);

    // The whole HTML page for a request target's query.
    static std::string Render(std::string_view target);
    // The page's Content-Security-Policy.
    static const char* Policy();

    static std::string EscapeHtml(std::string_view text);
};

} // namespace qn::relay
