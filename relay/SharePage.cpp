/*
 * Builds the share page served after an upload. Render reads to, pic, url and title from the
 * request's query and accepts the picture and page only when IsWebAddress passes. It then asks
 * ForwardAddress for the target's share address, built from the row that Find picks in the target
 * table. When that address exists, the page shows the picture, refreshes to the address after a
 * short delay and offers a link; otherwise it offers the picture for download with a reason. Every
 * value put into the HTML goes through EscapeHtml, and Policy gives the header the page is meant
 * to be sent with.
 */
#include "relay/SharePage.h"

#include "relay/UrlQuery.h"

#include <algorithm>
#include <cctype>

namespace qn::relay {

namespace {

// Tencent Weibo closed in 2020 and Renren's share service is gone; WeChat
// never had a web share address.
constexpr SharePage::Target kTargets[] = {
    {"tsina", "新浪微博", "https://service.weibo.com/share/share.php", "url", "title", "pic"},
    {"qzone", "QQ空间", "https://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey", "url", "title", "pics"},
    {"douban", "豆瓣", "https://www.douban.com/share/service", "href", "name", "image"},
    {"tqq", "腾讯微博", nullptr, nullptr, nullptr, nullptr},
    {"renren", "人人网", nullptr, nullptr, nullptr, nullptr},
    {"weixin", "微信", nullptr, nullptr, nullptr, nullptr},
};

// Seconds the refresh meta tag waits before moving the browser on, so the letter is seen first.
constexpr int kForwardSeconds = 2;

// Compares ASCII letters without case; each byte is cast to unsigned char before tolower, so bytes
// above 0x7F, as in UTF-8, are compared as they are. Different lengths are unequal at once.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
              });
}

// Inline stylesheet; Policy admits it only through style-src 'unsafe-inline'.
const char* kStyle =
    "*{box-sizing:border-box}"
    "body{margin:0;font-family:\"PingFang SC\",\"Hiragino Sans GB\",\"Noto Sans CJK SC\",\"Microsoft YaHei\","
    "\"AR PL UMing CN\",sans-serif;background:#f3ece1;color:#4a3b2a;display:flex;flex-direction:column;"
    "align-items:center;padding:12px}"
    "header,main{width:100%;max-width:560px}"
    "h1{font-size:20px;font-weight:600;margin:10px 0;letter-spacing:2px}"
    "main{display:flex;flex-direction:column;align-items:center;gap:12px}"
    "img{max-width:100%;border-radius:4px;box-shadow:0 2px 10px rgba(90,60,20,.18);background:#fffbf5}"
    ".notice{margin:0;font-size:15px;text-align:center;line-height:1.6}"
    "a.button{display:inline-block;min-width:160px;padding:12px 18px;font-size:17px;text-align:center;"
    "text-decoration:none;color:#fff;background:#a8432f;border-radius:10px}"
    ".missing{color:#a8432f}";

} // namespace

const SharePage::Target* SharePage::Find(std::string_view code)
{
    // Linear search over the rows; "TSINA" finds the tsina row.
    for (const Target& t : kTargets) {
        if (EqualsNoCase(code, t.code))
            return &t;
    }
    return nullptr;
}

std::string SharePage::ForwardAddress(std::string_view to, std::string_view url, std::string_view picture,
                                      std::string_view title)
{
    const Target* t = Find(to);
    // Rows with a null address give an empty string, which Render takes as "no forwarding".
    if (!t || !t->address)
        return {};
    std::string address = t->address;
    // Only the values are percent-encoded; the base address and keys go in as written, in the
    // order url, title, picture, each row naming its own keys (douban: href, name, image).
    const auto add = [&address](char separator, const char* key, std::string_view value) {
        address += separator;
        address += key;
        address += '=';
        address += UrlQuery::Encode(value);
    };
    add('?', t->urlKey, url);
    add('&', t->titleKey, title);
    add('&', t->pictureKey, picture);
    return address;
}

bool SharePage::IsWebAddress(std::string_view text)
{
    const bool scheme = text.substr(0, 7) == "http://" || text.substr(0, 8) == "https://";
    if (!scheme || text.size() > 2048)
        return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Any blank or control byte, DEL, quote, angle bracket, backslash or backtick rejects the
        // whole text; bytes above 0x7F pass.
        return b <= 0x20 || b == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '\\' || c == '`';
    });
}

std::string SharePage::EscapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // The same escaping serves attribute values and element text, since both quote kinds are
    // covered.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

const char* SharePage::Policy()
{
    // default-src 'none' blocks scripts and every other load; img-src lets the picture come from
    // any http or https host.
    return "default-src 'none'; img-src 'self' http: https:; style-src 'unsafe-inline'; base-uri 'none'; "
           "form-action 'none'; frame-ancestors 'none'";
}

std::string SharePage::Render(std::string_view target)
{
    const UrlQuery query(target);
    const std::string to = query.Get("to");
    const std::string picture = query.Get("pic");
    const std::string page = query.Get("url");
    const std::string title = query.Get("title");
    // The picture gates everything: without a valid one there is no forwarding and only the
    // missing notice.
    const bool hasPicture = IsWebAddress(picture);
    const Target* row = Find(to);
    // An invalid page address does not stop forwarding; it is sent as an empty url parameter.
    const std::string forward =
        hasPicture ? ForwardAddress(to, IsWebAddress(page) ? page : std::string(), picture, title) : std::string();

    std::string html = "<!doctype html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<meta name=\"referrer\" content=\"no-referrer\">\n<title>分享信笺</title>\n";
    // The address is escaped inside the content attribute; "&" becomes "&amp;", which the browser
    // turns back before following it.
    if (!forward.empty())
        html += "<meta http-equiv=\"refresh\" content=\"" + std::to_string(kForwardSeconds) + ";url="
                + EscapeHtml(forward) + "\">\n";
    html += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header><h1>分享信笺</h1></header>\n<main>\n";
    if (!hasPicture) {
        html += "<p class=\"notice missing\" id=\"notice\">没有找到要分享的信笺。</p>\n";
    } else {
        const std::string pic = EscapeHtml(picture);
        html += "<img id=\"letter\" src=\"" + pic + "\" alt=\"手写信笺\">\n";
        if (!forward.empty()) {
            // A non-empty forward means Find returned a row with an address, so row is not null
            // here.
            html += "<p class=\"notice\" id=\"notice\">正在前往" + std::string(row->network) + "……</p>\n"
                    "<a class=\"button\" id=\"forward\" href=\"" + EscapeHtml(forward) + "\">没有跳转？点这里</a>\n";
        } else {
            std::string why;
            // Three reasons: an unknown code, weixin, which has its own wording, or a known row
            // without a share address.
            if (!row)
                why = "不认识的分享目标。下载这封信笺，换个地方分享吧。";
            else if (std::string_view(row->code) == "weixin")
                why = "微信没有网页分享入口：下载这封信笺，在微信里发送。";
            else
                why = std::string(row->network) + "已经停止服务，无法分享到那里。下载这封信笺，换个地方分享吧。";
            // pic was escaped above; the download attribute asks the browser to save the picture.
            html += "<p class=\"notice\" id=\"notice\">" + EscapeHtml(why) + "</p>\n"
                    "<a class=\"button\" id=\"download\" href=\"" + pic + "\" download>下载信笺</a>\n";
        }
    }
    html += "</main>\n</body>\n</html>\n";
    return html;
}

} // namespace qn::relay
