/*
 * Runs one picture upload on a worker thread. It posts the file with the service's fields and
 * checks the JSON answer. Then it either opens the target's share address or hands a text to the
 * WeChat dialog, and finally deletes the picture. Every UI effect goes through the uploader and is
 * skipped once the uploader reports the job id as stale. The static helpers are pure string work
 * that Run uses and tests can call alone.
 */
#include "share/UploadJob.h"

#include "host/Log.h"
#include "relay/UploadService.h"
#include "share/PictureUploader.h"
#include "share/ShareTargets.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <json/json.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace qn {

namespace {

constexpr std::string_view kWeixinMark = "#88198-bgjock-4-9606-";
constexpr std::string_view kWeixinTag = "b4d07e91c3a25f68e0d7a1439c6b2e05";

} // namespace

std::string_view UploadJob::FileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool UploadJob::ParseAnswer(std::string_view body, std::string& pictureUrl)
{
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
            return false;
    } catch (const std::exception&) {
        return false;   // nesting past the reader's limit
    }
    if (!root.isObject() || !root.isMember("code"))
        return false;
    const Json::Value& code = root["code"];
    // The code must be a JSON integer equal to 0; a real 0.0 or a string "0" is rejected.
    if (code.type() != Json::intValue || code.asLargestInt() != 0)
        return false;
    if (!root.isMember("data") || !root["data"].isString())
        return false;
    pictureUrl = root["data"].asString();
    return true;
}

bool UploadJob::IsWeixin(std::string_view target)
{
    constexpr std::string_view kWeixin = "weixin";
    // Only the target's characters are lowered, so "WeiXin" matches while the literal stays
    // lowercase.
    return target.size() == kWeixin.size()
           && std::equal(target.begin(), target.end(), kWeixin.begin(),
                         [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::string UploadJob::WeixinText(std::string_view pictureUrl)
{
    std::string text(pictureUrl);
    text += kWeixinMark;
    text += kWeixinTag;
    return text;
}

void UploadJob::Run()
{
    const std::string fileName(FileName(picturePath));
    using relay::UploadService;
    const std::map<std::string, std::string> fields{{"type", std::string(UploadService::kType)},
                                                    {"apid", std::string(UploadService::kApid)},
                                                    {"checkcode", UploadService::CheckCode(fileName)}};
    // uploadHost may carry a port (host:port), and this plain concatenation keeps it.
    const std::string url = "http://" + uploadHost + std::string(UploadService::kUploadPath);

    std::string body;
    if (!uploader->Post(url, *this, fields, body)) {
        // In both branches, finished is sent before any message, and only while the job is not
        // stale.
        if (!uploader->IsStale(jobId)) {
            uploader->SendFinished(*this);
            uploader->ShowMessage(*this, QString::fromUtf16(kNetworkError));
        }
    } else {
        // The raw answer is logged before the stale check, so even a stale job's answer reaches
        // the log.
        Log(32, kLogQuillnote, L"PostPicture return : %S", body.c_str());
        if (!uploader->IsStale(jobId)) {
            uploader->SendFinished(*this);
            std::string picture;
            if (!ParseAnswer(body, picture))
                uploader->ShowMessage(*this, QString::fromUtf16(kServerError));
            else if (!IsWeixin(target))
                uploader->OpenUrl(ShareTargets::ShareAddress(shareHost, target, appKey, pageUrl, picture, title));
            else
                uploader->ShowWeixin(*this, WeixinText(picture));
        }
    }
    // Reached on every path, failure or success, stale or not, so the upload never leaves the file
    // behind on purpose.
    RemovePicture(picturePath);
}

void UploadJob::RemovePicture(const std::string& path)
{
    // A file that is already gone (ENOENT) counts as removed; any other failure is only logged.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        Log(48, kLogQuillnote, L"Share: cannot remove %S: %S", path.c_str(), std::strerror(errno));
}

} // namespace qn
