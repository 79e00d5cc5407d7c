#pragma once
// Uploads the letter picture of a share on a worker thread per job (libcurl,
// multipart form), through the proxy the IME's configuration store names, and
// reports to the main window: UM_UPLOAD_FINISHED, then the share page in the
// browser, the WeChat dialog (UM_SHOW_WEIXIN) or a message box. Only the
// newest job that was not cancelled reports; every job removes its picture.
//
// Workers reach the UI thread only through RunOnUi (queued calls they wait
// for). The destructor aborts running transfers and joins every worker.
#include "platform/MessagePort.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class QWidget;

namespace qn {

class IConfigureInst;
class UploadJob;

class PictureUploader {
public:
    // The service's endpoints, host[:port] each.
    struct Hosts {
        std::string upload;
        std::string share;
    };
    using HostsProvider = std::function<Hosts()>;
    using MessageBoxRunner = std::function<void(QWidget* owner, const QString& text)>;
    using UrlOpener = std::function<void(const std::string& url)>;

    static constexpr long kTimeoutSeconds = 3000;
    static constexpr long kConnectTimeoutSeconds = 15;
    // A bigger answer is no answer of the service: the transfer is aborted.
    static constexpr size_t kMaxAnswerBytes = 1 << 20;

    // `store` may be null: then no proxy is ever used.
    explicit PictureUploader(IConfigureInst* store);
    ~PictureUploader();
    PictureUploader(const PictureUploader&) = delete;
    PictureUploader& operator=(const PictureUploader&) = delete;

    // UI thread. 1 when the worker runs; 0 after removing the picture and
    // telling the user (message box on the notify window).
    int Start(const std::string& picturePath, const std::string& target, const std::string& appKey,
              const std::string& pageUrl, const std::string& title, QWidget* notifyWindow, MessagePort* notifyPort);

    // Worker thread: one multipart POST; 1 with the answer body in `response`,
    // 0 when the transfer failed, was aborted or gave no body.
    int Post(const std::string& url, const UploadJob& job, const std::map<std::string, std::string>& fields,
             std::string& response);

    // The cancel flag (1 = the user cancelled the upload dialog) and the request counter.
    void SetCancel(int value) { cancel_ = value; }
    int Cancel() const { return cancel_; }
    std::uint32_t RequestCounter() const { return counter_; }
    // A job may report only while it is the newest and nothing was cancelled.
    bool IsStale(std::uint32_t jobId) const { return cancel_ != 0 || counter_ != jobId; }
    // What the transfer's progress callback answers: abort when cancelled or stopping.
    bool ShouldAbort() const { return cancel_ != 0 || stopping_; }

    // Where uploads go; asked on the UI thread at every start.
    void SetHosts(HostsProvider provider) { hosts_ = std::move(provider); }
    // Tests replace the modal message box and the browser.
    void SetMessageBox(MessageBoxRunner runner) { messageBox_ = std::move(runner); }
    void SetUrlOpener(UrlOpener opener) { urlOpener_ = std::move(opener); }

    // Jobs whose worker has not ended yet.
    size_t RunningJobs() const;

    // What a job does on the UI thread; each waits until done (or the uploader stops).
    void SendFinished(const UploadJob& job);
    void ShowWeixin(const UploadJob& job, const std::string& text);
    void ShowMessage(const UploadJob& job, const QString& text);
    void OpenUrl(const std::string& url);

    // The default browser opener: QDesktopServices (xdg-open) with the address as it is.
    static void OpenInBrowser(const std::string& url);

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool RunOnUi(std::function<void()> call);
    void JoinFinished();

    IConfigureInst* store_;
    std::atomic<int> cancel_{0};
    std::atomic<std::uint32_t> counter_{0};
    std::atomic<bool> stopping_{false};
    HostsProvider hosts_;
    MessageBoxRunner messageBox_;
    UrlOpener urlOpener_;

    QObject context_;   // lives on the UI thread; queued calls go to it
    std::mutex uiMutex_;
    std::condition_variable uiDone_;

    mutable std::mutex workersMutex_;
    std::vector<Worker> workers_;
};

} // namespace qn
