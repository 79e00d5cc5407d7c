#pragma once
// The picture upload service and the share page, served by the relay beside
// the phone link:
//   POST /vududedovizadi/api/upload     multipart form (apid, checkcode, type, file)
//                                       -> {"code":0,"data":"<picture URL>"} or a non-zero code
//   GET  /vududedovizadi/p/<name>.png   a stored picture, exactly as uploaded
//   GET  /?click=1&to=..&pic=..         the share page
// Requests arrive whole (the HTTP layer refuses bodies over MaxBodyBytes()
// before reading them). Not thread-safe: the relay's network thread owns it.
#include "relay/PictureStore.h"
#include "relay/RateLimiter.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::relay {

class UploadService {
public:
    struct Options {
        // Empty: no service (the relay answers these paths as before).
        std::string storeFolder;
        PictureStore::Limits store;
        RateLimiter::Limits rate;
        size_t maxPictureBytes = 8u << 20;
        std::uint32_t maxSide = 4096;
        // "http://host:port" the pictures are published under; empty: the
        // request's Host, else the address the request came in on.
        std::string publicBase;
    };

    struct Request {
        std::string_view method;
        std::string_view target;        // path and query
        std::string_view host;          // Host header
        std::string_view contentType;
        std::string_view body;
        std::string client;             // whom the rate limit counts: the peer, or the client a trusted proxy names
        std::string localAddress;       // "ip:port" the request came in on
    };

    struct Response {
        int status = 200;
        std::string contentType;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
    };

    // Answer codes of the upload (0 = stored).
    enum Code {
        kStored = 0, kBadForm = 1, kBadCheckCode = 2, kNotPng = 3, kTooLarge = 4, kTooMany = 5,
        kStoreFailed = 6, kBadMethod = 7,
    };

    // The upload form as both ends speak it (the desktop's uploader builds it from these).
    static constexpr std::string_view kUploadPath = "/vududedovizadi/api/upload";
    static constexpr std::string_view kType = "image";
    static constexpr std::string_view kApid = "qnpict";
    static constexpr std::string_view kPicturePrefix = "/vududedovizadi/p/";

    explicit UploadService(Options options);

    // Opens the picture store; false (logged) when it cannot be used, after
    // which uploads are refused with kStoreFailed.
    bool Open();

    // Whether the path (without query) belongs to this service.
    static bool Handles(std::string_view path);
    Response Serve(const Request& request);

    // The largest request body worth reading: the largest picture plus the form around it.
    size_t MaxBodyBytes() const { return m_options.maxPictureBytes + 64 * 1024; }
    // MD5 of "imageqnpict" + file name + salt, as 32 lower-case hex digits.
    static std::string CheckCode(std::string_view fileName);
    // A name as an upload may carry it: 1..255 bytes, no path, no control characters.
    static bool IsAcceptableFileName(std::string_view name);

    const PictureStore& Store() const { return m_store; }

private:
    Response Upload(const Request& request);
    Response Picture(const Request& request, std::string_view name) const;
    std::string PublicBase(const Request& request) const;
    static Response Answer(int status, int code, const std::string& message);

    Options m_options;
    PictureStore m_store;
    RateLimiter m_rate;
};

} // namespace qn::relay
