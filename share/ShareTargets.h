#pragma once
// The share targets (menu command id -> target code and app key), the texts
// shared with every target, and the addresses built from them.
#include <span>
#include <string>
#include <string_view>

namespace qn {

struct SystemTime;

class ShareTargets {
public:
    struct Target {
        int commandId;
        const char* code;         // sent as `to`; "weixin" takes the WeChat branch
        const char* key;          // sent as `key`
        const char16_t* menuText; // nullptr: no menu entry
        int iconPicture;          // PNG resource of the menu icon
    };

    static constexpr int kDouban = 176;
    static constexpr int kRenren = 177;
    static constexpr int kSina = 178;
    static constexpr int kTencent = 179;
    static constexpr int kWeixin = 181;
    static constexpr int kQzone = 182;

    // The product's home page, shared as `url`.
    static constexpr const char* kPageUrl = "http://ime.vantor.cn/quillnote/";
    // 好久没写字了，用了#凡拓输入法墨笺#之后，发现字写得还是那么帅。你也快来体验吧！
    // stored percent-encoded (every UTF-8 byte as %XX) and never encoded again.
    static constexpr const char* kTitle =
        "%E5%A5%BD%E4%B9%85%E6%B2%A1%E5%86%99%E5%AD%97%E4%BA%86%EF%BC%8C%E7%94%A8%E4%BA%86%23%E5%87%A1%E6%8B%93"
        "%E8%BE%93%E5%85%A5%E6%B3%95%E5%A2%A8%E7%AC%BA%23%E4%B9%8B%E5%90%8E%EF%BC%8C%E5%8F%91%E7%8E%B0%E5%AD%97"
        "%E5%86%99%E5%BE%97%E8%BF%98%E6%98%AF%E9%82%A3%E4%B9%88%E5%B8%85%E3%80%82%E4%BD%A0%E4%B9%9F%E5%BF%AB%E6"
        "%9D%A5%E4%BD%93%E9%AA%8C%E5%90%A7%EF%BC%81";

    // All six targets, in command id order.
    static std::span<const Target> Table();
    // The row of a command id, or nullptr.
    static const Target* Find(int commandId);
    // The menu's entries in order: 新浪微博, 腾讯微博, then 发送到手机.
    static std::span<const int> MenuIds();

    // "http://" + share host + "/?click=1&to=" ... by plain concatenation: no part is encoded here.
    static std::string ShareAddress(std::string_view shareHost, std::string_view target, std::string_view key,
                                    std::string_view pageUrl, std::string_view pictureUrl, std::string_view title);
    // "<folder>/<yyyyMMddhhmmsszzz>.png" for the local time `t`, at most 260 bytes (empty when longer).
    static std::string PicturePath(std::string_view shareFolder, const SystemTime& t);
};

} // namespace qn
