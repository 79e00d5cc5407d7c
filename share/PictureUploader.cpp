/*
 * Runs each share upload as an UploadJob on its own thread, sends multipart forms with libcurl,
 * and lets jobs reach the UI thread by queuing calls on context_ and waiting for them. Start
 * clears the cancel flag, numbers the job with counter_ and records its thread in workers_;
 * finished threads are joined at the next Start or in the destructor. Post builds one request per
 * call, choosing the proxy afresh from the store, and aborts through the progress callback once
 * cancel_ or stopping_ is set. The destructor sets stopping_, wakes any worker waiting in RunOnUi
 * and joins every thread.
 */
#include "share/PictureUploader.h"

#include "host/Log.h"
#include "share/ProxyChoice.h"
#include "platform/MessageRegistry.h"
#include "platform/thread/SignalStack.h"
#include "share/UploadJob.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMetaObject>
#include <QUrl>
#include <QWidget>
#include <curl/curl.h>
#include <system_error>

namespace qn {

namespace {

constexpr const char* kDefaultHost = "share.vantor.cn";

// Collects the response body for OnWrite; tooLarge records that the size cap, not the network,
// stopped the transfer.
struct Answer {
    std::string body;
    bool tooLarge = false;
};

// libcurl's verbose output goes to the log (level 16), never its data or
// headers, which may carry the proxy's credentials.
int OnCurlDebug(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    // Only informational text is logged; header and data kinds are dropped.
    if (type == CURLINFO_TEXT) {
        std::string line(data, size);
        // Trailing line ends are stripped so each log entry is one line.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        Log(16, kLogQuillnote, L"curl: %S", line.c_str());
    }
    return 0;
}

void RunMessageBox(QWidget* owner, const QString& text)
{
    QMessageBox::information(owner, QString::fromUtf16(u"提示"), text);
}

// curl_global_init is not thread-safe: done once, before the first worker.
void InitCurlOnce()
{
    // A function-local static is initialised once even with concurrent callers, so
    // curl_global_init runs once per process.
    static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)done;
}

} // namespace

PictureUploader::PictureUploader(IConfigureInst* store)
    : store_(store), messageBox_(RunMessageBox), urlOpener_(OpenInBrowser)
{
    InitCurlOnce();
}

PictureUploader::~PictureUploader()
{
    // Set first so running transfers stop at their next progress call and RunOnUi queues nothing
    // new.
    stopping_ = true;
    {
        // Notifying under uiMutex_ means a worker between its predicate check and its wait cannot
        // miss the wake-up.
        std::lock_guard lock(uiMutex_);
        uiDone_.notify_all();
    }
    std::vector<Worker> workers;
    {
        std::lock_guard lock(workersMutex_);
        // The list is moved out so workersMutex_ is not held while threads are joined.
        workers.swap(workers_);
    }
    for (Worker& w : workers)
        w.thread.join();
}

void PictureUploader::OpenInBrowser(const std::string& url)
{
    // Tolerant parsing keeps the address's own encoding: it is handed on as built.
    if (!QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(url))))
        Log(48, kLogQuillnote, L"Share: the browser did not open %S", url.c_str());
}

size_t PictureUploader::RunningJobs() const
{
    std::lock_guard lock(workersMutex_);
    size_t n = 0;
    for (const Worker& w : workers_)
        n += w.done->load() ? 0 : 1;
    return n;
}

void PictureUploader::JoinFinished()
{
    std::lock_guard lock(workersMutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->done->load()) {
            // The done flag is the worker's last step, so this join returns without waiting on an
            // upload.
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

int PictureUploader::Start(const std::string& picturePath, const std::string& target, const std::string& appKey,
                           const std::string& pageUrl, const std::string& title, QWidget* notifyWindow,
                           MessagePort* notifyPort)
{
    // Threads of ended jobs are reaped here, so workers_ does not grow with each share.
    JoinFinished();
    // The new id makes every older job stale, since IsStale compares its id with counter_, so only
    // this job may report.
    const std::uint32_t id = ++counter_;
    auto job = std::make_unique<UploadJob>();
    job->picturePath = picturePath;
    job->target = target;
    job->appKey = appKey;
    job->pageUrl = pageUrl;
    job->title = title;
    job->jobId = id;
    job->notifyWindow = notifyWindow;
    job->notifyPort = notifyPort;
    job->uploader = this;
    // Without a provider both endpoints fall back to the built-in default host.
    const Hosts hosts = hosts_ ? hosts_() : Hosts{kDefaultHost, kDefaultHost};
    job->uploadHost = hosts.upload;
    job->shareHost = hosts.share;

    // Cleared before the worker runs: a flag left from a cancelled share would
    // otherwise abort the new transfer at its first progress call.
    cancel_ = 0;
    // Shared so the flag outlives both the worker's lambda and its Worker entry.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::lock_guard lock(workersMutex_);
        UploadJob* raw = job.get();
        // The raw pointer crosses into the thread, which takes ownership first; release runs only
        // after the push succeeds, so if starting the thread throws, job still owns the UploadJob
        // and resets it below.
        workers_.push_back({StartThread([raw, done] {
                                const std::unique_ptr<UploadJob> owned(raw);
                                owned->Run();
                                *done = true;
                            }),
                            done});
        job.release();
    } catch (const std::system_error& e) {
        Log(64, kLogQuillnote, L"Share: no upload thread: %S", e.what());
        job.reset();
        // No worker will run, so the picture is removed here instead.
        UploadJob::RemovePicture(picturePath);
        if (messageBox_)
            messageBox_(notifyWindow, QString::fromUtf16(UploadJob::kInternalError));
        return 0;
    }
    return 1;
}

bool PictureUploader::RunOnUi(std::function<void()> call)
{
    // Once stopping_ is set nothing is queued and the worker gets false.
    if (stopping_)
        return false;
    // Shared because the queued call may still run after this function has returned on stopping_.
    auto finished = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        &context_,
        [this, call = std::move(call), finished] {
            call();
            std::lock_guard lock(uiMutex_);
            *finished = true;
            uiDone_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(uiMutex_);
    // Waits until the call has run or the destructor sets stopping_; the return value tells which
    // happened.
    uiDone_.wait(lock, [&] { return *finished || stopping_; });
    return *finished;
}

void PictureUploader::SendFinished(const UploadJob& job)
{
    // QPointer becomes null if the port is destroyed before the queued call runs, so a gone port
    // is never used.
    QPointer<MessagePort> port = job.notifyPort;
    RunOnUi([port] {
        if (port)
            port->Send(UM_UPLOAD_FINISHED);
    });
}

void PictureUploader::ShowWeixin(const UploadJob& job, const std::string& text)
{
    QPointer<QWidget> window = job.notifyWindow;
    QPointer<MessagePort> port = job.notifyPort;
    RunOnUi([window, port, text] {
        // Nothing is shown once the main window is gone.
        if (window && port)
            port->Send(UM_SHOW_WEIXIN, text);
    });
}

void PictureUploader::ShowMessage(const UploadJob& job, const QString& text)
{
    QPointer<QWidget> window = job.notifyWindow;
    // A gone window leaves a null owner, and the message box is still shown, only without an
    // owner.
    RunOnUi([this, window, text] {
        if (messageBox_)
            messageBox_(window.data(), text);
    });
}

void PictureUploader::OpenUrl(const std::string& url)
{
    RunOnUi([this, url] {
        if (urlOpener_)
            urlOpener_(url);
    });
}

namespace {

int OnProgress(void* uploader, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero answer from the transfer-info callback makes libcurl abort the transfer with an
    // error, so cancel and shutdown end even a long upload at its next progress call.
    return static_cast<const PictureUploader*>(uploader)->ShouldAbort() ? 1 : 0;
}

size_t OnWrite(char* data, size_t size, size_t count, void* buffer)
{
    auto* answer = static_cast<Answer*>(buffer);
    const size_t bytes = size * count;
    // Example: with the 1,048,576-byte cap and 1,048,000 bytes held, a 1,000-byte chunk passes the
    // limit; returning a count other than bytes makes libcurl fail the transfer.
    if (answer->body.size() + bytes > PictureUploader::kMaxAnswerBytes) {
        answer->tooLarge = true;
        return 0;
    }
    try {
        answer->body.append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return bytes;
}

} // namespace

int PictureUploader::Post(const std::string& url, const UploadJob& job,
                          const std::map<std::string, std::string>& fields, std::string& response)
{
    CURL* curl = curl_easy_init();
    // A null handle gives no form, and either one ends below with nothing sent.
    curl_mime* form = curl ? curl_mime_init(curl) : nullptr;
    curl_slist* headers = nullptr;
    if (form) {
        // The ordered map sends the fields in name order, followed by the file part named file.
        for (const auto& [name, value] : fields) {
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, name.c_str());
            curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
        }
        curl_mimepart* file = curl_mime_addpart(form);
        curl_mime_name(file, "file");
        curl_mime_filedata(file, job.picturePath.c_str());
        // Wrapped in a std::string for a NUL-terminated name, which libcurl copies during the
        // call.
        curl_mime_filename(file, std::string(UploadJob::FileName(job.picturePath)).c_str());
    }
    // An empty Expect: the body goes out without waiting for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    // Early failure path: every object made so far is freed before returning 0.
    if (!curl || !form) {
        curl_slist_free_all(headers);
        curl_mime_free(form);
        if (curl)
            curl_easy_cleanup(curl);
        return 0;
    }

    Answer answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Verbose output is always on; OnCurlDebug passes only its text lines to the log.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnCurlDebug);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    // Passing this lets OnProgress read the uploader's cancel and stopping flags.
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTimeoutSeconds);
    // A dead host must not hold the job for the whole overall limit.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    // Worker threads: no signals for name resolution time-outs.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    // The choice is explicit: an empty proxy also keeps libcurl from taking
    // one from the environment by itself.
    const ProxyChoice proxy = ProxyChoice::Choose(store_);
    // The proxy is HTTP; credentials and the bypass list are set only when present.
    if (proxy.useProxy) {
        curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str());
        if (!proxy.credentials.empty())
            curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, proxy.credentials.c_str());
        if (!proxy.noProxy.empty())
            curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.noProxy.c_str());
    } else {
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
    }

    int result = 0;
    const CURLcode performed = curl_easy_perform(curl);
    // A cancel, a time-out, the size cap or a write failure all end here and give 0.
    if (performed != CURLE_OK) {
        Log(32, kLogQuillnote, L"curl_easy_perform failed with code %u", unsigned(performed));
        if (answer.tooLarge)
            Log(48, kLogQuillnote, L"Share: the answer passed %u bytes", unsigned(kMaxAnswerBytes));
    } else if (!answer.body.empty()) {
        long status = 0;
        const CURLcode info = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (info != CURLE_OK) {
            Log(32, kLogQuillnote, L"curl_easy_getinfo failed with code %u, response code %d, response data %S",
                unsigned(info), int(status), answer.body.c_str());
        } else if (proxy.useProxy && (status == 407 || status == 401)) {
            // The proxy's refusal (some proxies answer 401) is no answer of the
            // service, which never asks for credentials: a network failure for the user.
            Log(32, kLogQuillnote, L"Share: the proxy refused the credentials (%d)", int(status));
        } else {
            // Any other HTTP status, error codes included, counts as an answer: the body moves
            // into response and the result is 1.
            response = std::move(answer.body);
            result = 1;
        }
    }
    // The handle goes first; the form and header list it used are freed after it.
    curl_easy_cleanup(curl);
    curl_mime_free(form);
    curl_slist_free_all(headers);
    return result;
}

} // namespace qn
