#pragma once
// One upload: the record the share command fills on the UI thread and the
// worker thread's algorithm over it (upload, answer, report, remove the file).
// The worker owns the job and frees it when Run returns.
#include "platform/MessagePort.h"

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>
#include <string_view>

namespace qn {

class PictureUploader;

class UploadJob {
public:
    std::string picturePath;   // UTF-8, full path of the PNG file
    std::string target;        // share target code
    std::string appKey;
    std::string pageUrl;
    std::string title;         // already percent-encoded
    std::uint32_t jobId = 0;
    // The main window: owner of the message boxes, receiver of the messages.
    QPointer<QWidget> notifyWindow;
    QPointer<MessagePort> notifyPort;
    PictureUploader* uploader = nullptr;
    // The service's endpoints as they were when the job started (host[:port]).
    std::string uploadHost;
    std::string shareHost;

    // The worker thread's body; reaches the UI only through the uploader.
    void Run();

    // The part of the path behind the last '/'; the whole path when there is none.
    static std::string_view FileName(std::string_view path);
    // The answer rules: parses, "code" an integer 0, "data" a string (the picture URL).
    static bool ParseAnswer(std::string_view body, std::string& pictureUrl);
    // Whether the target takes the WeChat branch ("weixin" in any case).
    static bool IsWeixin(std::string_view target);
    // The text the WeChat dialog shows as a QR code.
    static std::string WeixinText(std::string_view pictureUrl);

    static constexpr const char16_t* kInternalError = u"分享失败，出现了内部错误。";
    static constexpr const char16_t* kNetworkError = u"分享失败，请检查您的网络是否畅通。";
    static constexpr const char16_t* kServerError = u"分享失败，服务器回错误。";

    // Deletes the picture file; a failure is logged (nothing is left for a restart to do).
    static void RemovePicture(const std::string& path);
};

} // namespace qn
