// Feeds arbitrary requests into the upload service's request handling: the
// first byte picks the method, then three lines give the target, the Host and
// the Content-Type, and the rest is the body (so the multipart reader, the PNG
// header check, the store, the share page and the picture reads are reached).
// Every answer must be well-formed: a known status, and for the upload path a
// JSON object whose "code" is 0 only with a picture address that serves back
// exactly the bytes that were sent.
#include "relay/MultipartForm.h"
#include "relay/RelayLog.h"
#include "relay/SharePage.h"
#include "relay/UploadService.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <json/json.h>
#include <string>
#include <unistd.h>

using namespace qn::relay;

namespace {

const std::string& StoreFolder()
{
    static const std::string folder =
        std::filesystem::temp_directory_path().string() + "/fuzz_relay_upload." + std::to_string(getpid());
    return folder;
}

UploadService& Service()
{
    static UploadService* service = [] {
        RelayLog::SetQuiet(true);
        // The pictures of a run do not outlive it (the name, made first, outlives the handler).
        StoreFolder();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(StoreFolder(), ec);
        });
        UploadService::Options options;
        options.storeFolder = StoreFolder();
        options.store.quotaBytes = 1 << 20;
        options.store.maxFiles = 64;
        options.rate.burst = 1e12;
        options.rate.perMinute = 1e12;
        auto* s = new UploadService(options);
        if (!s->Open())
            std::abort();
        return s;
    }();
    return *service;
}

std::string_view Line(std::string_view& rest)
{
    const size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const char* kMethods[] = {"POST", "GET", "HEAD", "PUT"};
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    UploadService::Request request;
    request.method = kMethods[data[0] % 4];
    const std::string target(Line(rest));
    request.target = target;
    request.host = Line(rest);
    const std::string contentType(Line(rest));
    request.contentType = contentType;
    request.body = rest;
    request.client = "fuzzer";
    request.localAddress = "127.0.0.1:1";

    const UploadService::Response answer = Service().Serve(request);
    if (answer.status < 200 || answer.status > 599)
        std::abort();
    const std::string path = target.substr(0, target.find('?'));
    if (path == UploadService::kUploadPath && request.method == std::string_view("POST")) {
        Json::Value root;
        if (!Json::Reader().parse(answer.body, root) || !root.isObject() || !root["code"].isInt())
            std::abort();
        if (root["code"].asInt() == 0) {
            const std::string url = root["data"].asString();
            const size_t at = url.find(UploadService::kPicturePrefix);
            if (at == std::string::npos)
                std::abort();
            UploadService::Request get;
            get.method = "GET";
            const std::string back = url.substr(at);
            get.target = back;
            MultipartForm form;
            if (form.Parse(contentType, request.body) != MultipartForm::Status::Ok || Service().Serve(get).body != form.Find("file")->data)
                std::abort();
        }
    }
    // The page never carries a tag from the query.
    const std::string page = SharePage::Render(target);
    if (page.find("<script") != std::string::npos)
        std::abort();
    return 0;
}
