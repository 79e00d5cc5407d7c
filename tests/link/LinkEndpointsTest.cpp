// Where the phone link goes: the configured relay and page, or our relay run
// in-process on all interfaces when the endpoints file names no relay.
#include "host/Log.h"
#include "link/LinkEndpoints.h"
#include "paper/CLetterConfig.h"
#include "platform/LanAddress.h"
#include "relay/RelayServer.h"

#include <gtest/gtest.h>

using qn::LinkEndpoints;

namespace {

// Turns the chosen port into text for building the expected URLs.
std::string Port(const LinkEndpoints& e) { return std::to_string(e.LocalPort()); }

} // namespace

// When a relay URL is configured, Ensure succeeds without starting anything, LocalPort stays 0 and
// the relay URL is returned unchanged. An empty page URL falls back to kDefaultPhonePageUrl.
TEST(LinkEndpoints, ConfiguredRelayIsUsedAsItStands)
{
    struct Case {
        const char* label;
        LinkEndpoints::Setting setting;
        std::string page;
    };
    const std::vector<Case> cases{
        {"relay and page", {"http://relay.test:81/", "http://page.test/imetools/letter/index.html?g=", true, true},
         "http://page.test/imetools/letter/index.html?g="},
        {"relay only: the default page", {"http://relay.test/", "", true, false}, qn::CLetterConfig::kDefaultPhonePageUrl},
    };
    for (const Case& c : cases) {
        LinkEndpoints e(c.setting);
        EXPECT_TRUE(e.Ensure()) << c.label;
        EXPECT_FALSE(e.InProcess()) << c.label;
        EXPECT_EQ(e.LocalPort(), 0) << c.label << ": nothing is started";
        EXPECT_EQ(e.RelayUrl(), c.setting.relayUrl) << c.label;
        EXPECT_EQ(e.PageUrl(), c.page) << c.label;
    }
}

// With no relay, Ensure starts one in-process. Its own URL uses loopback, while the public relay
// URL and the page URL use the LAN address, all on the same port.
TEST(LinkEndpoints, WithoutARelayOurOwnRunsOnAllInterfaces)
{
    std::vector<std::wstring> logged;
    // The observer is set only around Ensure, so just the lines that call logs are counted.
    qn::SetLogObserverForTesting([&](int, const std::wstring&, const std::wstring& text) { logged.push_back(text); });
    LinkEndpoints e({"", "", false, false, 0});
    const bool started = e.Ensure();
    qn::SetLogObserverForTesting({});
    ASSERT_TRUE(started);
    ASSERT_TRUE(e.InProcess());
    ASSERT_NE(e.LocalPort(), 0);
    const std::string lan = qn::LanAddress::Find();
    EXPECT_EQ(e.RelayUrl(), "http://127.0.0.1:" + Port(e) + "/");
    EXPECT_EQ(e.PublicRelayUrl(), "http://" + lan + ":" + Port(e) + "/");
    EXPECT_EQ(e.PageUrl(), "http://" + lan + ":" + Port(e) + "/imetools/letter/index.html?g=");
    // The chosen URLs are logged once.
    ASSERT_EQ(logged.size(), 1u);
    const std::wstring line = logged[0];
    for (const std::string& url : {e.PublicRelayUrl(), e.RelayUrl(), e.PageUrl()})
        EXPECT_NE(line.find(std::wstring(url.begin(), url.end())), std::wstring::npos) << url;
    const auto port = e.LocalPort();
    // A second Ensure reuses the running relay rather than starting another.
    EXPECT_TRUE(e.Ensure());
    EXPECT_EQ(e.LocalPort(), port) << "started once";

    // A page named in the file is kept while our relay runs.
    LinkEndpoints withPage({"", "http://page.test/imetools/letter/index.html?g=", false, true, 0});
    ASSERT_TRUE(withPage.Ensure());
    EXPECT_NE(withPage.LocalPort(), 0);
    EXPECT_EQ(withPage.PageUrl(), "http://page.test/imetools/letter/index.html?g=");
}

TEST(LinkEndpoints, APreferredPortInUseFallsBackToAFreeOne)
{
    // The occupant holds a port on all interfaces. That port is passed as the last Setting field,
    // and Ensure must then pick a different, nonzero one.
    qn::relay::RelayServer occupant;
    ASSERT_TRUE(occupant.Start("0.0.0.0", 0));
    LinkEndpoints e({"", "", false, false, occupant.Port()});
    ASSERT_TRUE(e.Ensure());
    EXPECT_NE(e.LocalPort(), 0);
    EXPECT_NE(e.LocalPort(), occupant.Port());
}
