/*
 * Holds the fixed share-target table and menu order as constant arrays. The accessors return them
 * as spans or search them linearly. The file also builds the two strings a share needs: the share
 * page address and the local picture path. Neither builder encodes or checks its parts; the title
 * goes in as given, and kTitle is already percent-encoded.
 */
#include "share/ShareTargets.h"

#include "platform/SystemTime.h"

#include <cstdio>

namespace qn {

namespace {

// Rows are in ascending command id order, as Table's contract states; Find scans every row and
// does not depend on that order.
constexpr ShareTargets::Target kTargets[] = {
    {ShareTargets::kDouban, "douban", "7c2e9a41f05b3d86e4a1c9072fa5e318", nullptr, 176},
    {ShareTargets::kRenren, "renren", "appkey", nullptr, 177},
    {ShareTargets::kSina, "tsina", "3851406927", u"新浪微博", 178},
    {ShareTargets::kTencent, "tqq", "1164208739", u"腾讯微博", 179},
    {ShareTargets::kWeixin, "weixin", "appkey", u"发送到手机", 181},
    {ShareTargets::kQzone, "qzone", "appkey", nullptr, 182},
};

constexpr int kMenuIds[] = {ShareTargets::kSina, ShareTargets::kTencent, ShareTargets::kWeixin};

// A path is returned only when it is shorter than this many bytes; otherwise PicturePath gives an
// empty string.
constexpr size_t kMaxPath = 260;

} // namespace

std::span<const ShareTargets::Target> ShareTargets::Table() { return kTargets; }

// Linear scan over the six rows; the pointer returned points into the static table and stays valid
// for the program's lifetime.
const ShareTargets::Target* ShareTargets::Find(int commandId)
{
    for (const Target& t : kTargets) {
        if (t.commandId == commandId)
            return &t;
    }
    return nullptr;
}

std::span<const int> ShareTargets::MenuIds() { return kMenuIds; }

std::string ShareTargets::ShareAddress(std::string_view shareHost, std::string_view target, std::string_view key,
                                       std::string_view pageUrl, std::string_view pictureUrl, std::string_view title)
{
    std::string a = "http://";
    a += shareHost;
    a += "/?click=1&to=";
    a += target;
    a += "&type=text&searchPic=1&key=";
    a += key;
    a += "&sign=on&url=";
    a += pageUrl;
    a += "&pic=";
    a += pictureUrl;
    a += "&title=";
    a += title;
    return a;
}

std::string ShareTargets::PicturePath(std::string_view shareFolder, const SystemTime& t)
{
    char name[64];
    // Example: local time 2013-05-07 09:04:03.042 gives "20130507090403042.png", so names sort by
    // time.
    std::snprintf(name, sizeof name, "%04d%02d%02d%02d%02d%02d%03d.png", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.milliseconds);
    std::string path(shareFolder);
    path += '/';
    path += name;
    return path.size() < kMaxPath ? path : std::string();
}

} // namespace qn
