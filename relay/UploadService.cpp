/*
 * Routes relay HTTP requests to the upload endpoint, the stored pictures or the share page, and
 * turns a multipart upload into a stored PNG and a JSON answer. Serve cuts the target at '?' and
 * dispatches on path and method. Upload runs its checks in a fixed order: rate, body size, form,
 * fields, file name, check code, byte size, PNG header, pixel size. It reaches the store only when
 * every check passes, so a refused request never writes anything. Answer builds the JSON body that
 * every refusal returns, and PublicBase picks the prefix of the published picture address.
 */
#include "relay/UploadService.h"

#include "relay/MultipartForm.h"
#include "relay/PngHeader.h"
#include "relay/RelayLog.h"
#include "relay/SharePage.h"

#include <algorithm>
#include <json/json.h>
#include <openssl/evp.h>

namespace qn::relay {

namespace {

// Appended last to the text CheckCode hashes; an uploader must hash with the same value or its
// check codes never match.
constexpr std::string_view kSalt = "QmTZkwPr";

std::string_view PathOf(std::string_view target)
{
    // find returns npos when there is no '?', and substr(0, npos) then keeps the whole target.
    return target.substr(0, target.find('?'));
}

// Only letters, digits and . - : [ ] up to 255 bytes, so a Host header placed into a published URL
// cannot bring slashes, spaces or quotes; an empty Host fails and PublicBase falls back to the
// local address.
bool IsHostText(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
               || c == ':' || c == '[' || c == ']';
    });
}

std::string Json(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

} // namespace

UploadService::UploadService(Options options)
    : m_options(std::move(options)), m_store(m_options.storeFolder, m_options.store), m_rate(m_options.rate)
{
}

bool UploadService::Open()
{
    // On failure the store's reason is logged as a warning and false returned; the service object
    // itself stays in place.
    std::string error;
    if (!m_store.Open(&error)) {
        RelayLog::Write(RelayLog::Warning, "uploads refused: %s", error.c_str());
        return false;
    }
    RelayLog::Write(RelayLog::Info, "pictures in %s (%zu stored)", m_store.Folder().c_str(), m_store.Count());
    return true;
}

bool UploadService::Handles(std::string_view path)
{
    // 16 is the length of "/vududedovizadi/", so every path under that prefix is claimed,
    // including ones Serve then answers with 404.
    return path == "/" || path.substr(0, 16) == "/vududedovizadi/";
}

std::string UploadService::CheckCode(std::string_view fileName)
{
    // Hashed text is kType, kApid, the file name, then kSalt; for a file named a.png it starts
    // "imageqnpicta.png". Each digest byte becomes two lower-case hex digits, high nibble first,
    // so MD5's 16 bytes give 32 characters; if EVP_Digest fails the result is empty.
    std::string text = std::string(kType) + std::string(kApid);
    text += fileName;
    text += kSalt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool UploadService::IsAcceptableFileName(std::string_view name)
{
    // ".." is refused anywhere in the name, not only as a path segment, so "a..png" fails too.
    if (name.empty() || name.size() > 255 || name == "." || name.find("..") != std::string_view::npos)
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const unsigned char b = static_cast<unsigned char>(c);
        // Control bytes, DEL, both slashes and the double quote are refused; bytes of 0x80 and
        // above pass, so UTF-8 names are accepted.
        return b < 0x20 || b == 0x7F || c == '/' || c == '\\' || c == '"';
    });
}

UploadService::Response UploadService::Answer(int status, int code, const std::string& message)
{
    // status is the HTTP status; code is the Code value the client reads from the JSON body.
    Json::Value root;
    root["code"] = code;
    root["msg"] = message;
    Response r;
    r.status = status;
    r.contentType = "application/json; charset=utf-8";
    r.body = Json(root);
    return r;
}

std::string UploadService::PublicBase(const Request& request) const
{
    if (!m_options.publicBase.empty())
        return m_options.publicBase;
    if (IsHostText(request.host))
        return "http://" + std::string(request.host);
    return "http://" + request.localAddress;
}

UploadService::Response UploadService::Serve(const Request& request)
{
    const std::string_view path = PathOf(request.target);
    // HEAD is handled exactly like GET here; the Response carries the same body either way.
    const bool get = request.method == "GET" || request.method == "HEAD";
    if (path == kUploadPath) {
        // A non-POST to the upload path gets 405 with kBadMethod in JSON, before the rate limiter
        // is consulted.
        if (request.method != "POST")
            return Answer(405, kBadMethod, "uploads are POST requests");
        return Upload(request);
    }
    // Whatever follows the prefix is handed to the store as the picture name without further
    // checks here.
    if (path.substr(0, kPicturePrefix.size()) == kPicturePrefix && get)
        return Picture(request, path.substr(kPicturePrefix.size()));
    if (path == "/" && get) {
        Response r;
        r.contentType = "text/html; charset=utf-8";
        // The share page is rendered from the whole target, query included.
        r.body = SharePage::Render(request.target);
        r.headers.emplace_back("Content-Security-Policy", SharePage::Policy());
        r.headers.emplace_back("Referrer-Policy", "no-referrer");
        return r;
    }
    Response r;
    // A non-GET request for "/" gets 405; anything else unmatched, a GET elsewhere or a POST to
    // another path, gets 404.
    r.status = get || path != "/" ? 404 : 405;
    r.contentType = "text/plain";
    r.body = r.status == 404 ? "not found\n" : "method not allowed\n";
    return r;
}

UploadService::Response UploadService::Picture(const Request&, std::string_view name) const
{
    std::optional<std::string> bytes = m_store.Get(name);
    // An empty optional from the store, for whatever reason, is answered as 404.
    if (!bytes) {
        Response r;
        r.status = 404;
        r.contentType = "text/plain";
        r.body = "not found\n";
        return r;
    }
    Response r;
    r.contentType = "image/png";
    r.body = std::move(*bytes);
    // Served as a day-long immutable cache entry, with a sandboxing policy that limits what a
    // browser may do when the picture is opened directly.
    r.headers.emplace_back("Cache-Control", "public, max-age=86400, immutable");
    r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; sandbox");
    return r;
}

UploadService::Response UploadService::Upload(const Request& request)
{
    const std::string& who = request.client;
    // Each refusal is logged with the client and its message before the JSON answer is built.
    auto refuse = [&who](int status, int code, const std::string& message) {
        RelayLog::Write(RelayLog::Warning, "upload from %s refused: %s", who.c_str(), message.c_str());
        return Answer(status, code, message);
    };
    // Checked before the body is parsed, so a client over its rate costs no parsing.
    if (!m_rate.Allow(who, RateLimiter::Clock::now()))
        return refuse(429, kTooMany, "too many uploads, try again later");
    // MaxBodyBytes is maxPictureBytes plus 64 KiB for the form; with the default 8 MiB that is
    // 8454144 bytes.
    if (request.body.size() > MaxBodyBytes())
        return refuse(413, kTooLarge, "the upload is too large");

    MultipartForm form;
    const MultipartForm::Status parsed = form.Parse(request.contentType, request.body);
    if (parsed != MultipartForm::Status::Ok)
        return refuse(400, kBadForm, MultipartForm::Describe(parsed));
    const MultipartForm::Part* apid = form.Find("apid");
    const MultipartForm::Part* type = form.Find("type");
    const MultipartForm::Part* check = form.Find("checkcode");
    const MultipartForm::Part* file = form.Find("file");
    // apid and type must equal the constants exactly; checkcode need only be present here, its
    // value is compared after the file name passes.
    if (!apid || apid->data != kApid || !type || type->data != kType || !check)
        return refuse(400, kBadForm, "apid, type and checkcode are required");
    if (!file || !file->hasFileName)
        return refuse(400, kBadForm, "no file part");
    if (!IsAcceptableFileName(file->fileName))
        return refuse(400, kBadForm, "unacceptable file name");
    // Compared only after IsAcceptableFileName, so names with paths or control bytes are refused
    // before any hashing.
    if (check->data != CheckCode(file->fileName))
        return refuse(403, kBadCheckCode, "wrong check code");
    // The file part has its own limit: a body within MaxBodyBytes can still hold a part over
    // maxPictureBytes.
    if (file->data.size() > m_options.maxPictureBytes)
        return refuse(413, kTooLarge, "the picture is larger than " + std::to_string(m_options.maxPictureBytes) + " bytes");
    // Only the header is read; pixel data is not decoded, and the bytes are stored as uploaded.
    const std::optional<PngHeader> png = PngHeader::Read(file->data);
    if (!png)
        return refuse(415, kNotPng, "not a PNG picture");
    // With the default maxSide of 4096, a 4096x4096 picture passes and 4097 on either side is
    // refused.
    if (png->width > m_options.maxSide || png->height > m_options.maxSide)
        return refuse(413, kTooLarge, "the picture is larger than " + std::to_string(m_options.maxSide) + " pixels a side");

    std::string error;
    // Put returns the stored name, which becomes the last segment of the picture address.
    const std::optional<std::string> name = m_store.Put(file->data, &error);
    if (!name)
        return refuse(503, kStoreFailed, "cannot store the picture: " + error);
    RelayLog::Write(RelayLog::Info, "stored %s (%zu bytes) from %s", name->c_str(), file->data.size(), who.c_str());
    Json::Value root;
    root["code"] = kStored;
    root["data"] = PublicBase(request) + std::string(kPicturePrefix) + *name;
    Response r;
    r.contentType = "application/json; charset=utf-8";
    r.body = Json(root);
    return r;
}

} // namespace qn::relay
