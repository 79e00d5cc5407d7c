/*
 * Turns one queued phone request into calls on an ILinkRequestSink. DrainOneCloudRequest takes at
 * most one request and restarts the guest idle timer. DispatchCloudRequest then logs the timing,
 * parses the JSON and branches on its "type" string. Number reading and scaling saturate instead
 * of failing, so malformed members become zeros or limits. Exceptions thrown while acting are
 * logged and end that request.
 */
#include "link/DispatchCloudRequest.h"

#include "host/Log.h"
#include "link/ILinkRequestSink.h"
#include "link/LinkQueue.h"
#include "sio/EventDispatch.h"
#include "sio/JsonText.h"

#include <json/json.h>

#include <climits>
#include <cmath>
#include <string_view>

namespace {

// Phone numbers as 32-bit integers; anything that is not a number reads as 0
// and out-of-range values saturate, so no input can make the conversion fail.
int32_t ReadInt(const Json::Value& v)
{
    if (v.isInt())
        return v.asInt();
    // Integers reaching this point lie outside the 32-bit range: positive ones saturate to
    // INT32_MAX and negative ones to INT32_MIN.
    if (v.isUInt64() || (v.isInt64() && v.asInt64() > 0))
        return INT32_MAX;
    if (v.isInt64())
        return INT32_MIN;
    if (v.isDouble()) {
        const double d = v.asDouble();
        if (std::isnan(d))
            return 0;
        if (d >= 2147483647.0)
            return INT32_MAX;
        if (d <= -2147483648.0)
            return INT32_MIN;
        // Remaining doubles truncate toward zero: 12.9 reads as 12 and -12.9 as -12.
        return int32_t(d);
    }
    if (v.isBool())
        return v.asBool() ? 1 : 0;
    return 0;
}

int32_t ReadInt(const Json::Value& array, Json::ArrayIndex index)
{
    // Indices past the end read as 0. A short intervals array therefore gives zero times, and an
    // odd-length strokes array gives its last y as 0.
    return index < array.size() ? ReadInt(array[index]) : 0;
}

// Truncation toward zero of a single-precision product, saturated.
int32_t Scale(int32_t v, float factor)
{
    // Example: v = 301 with factor 0.5 gives 150.5, which truncates to 150. A factor of 0 maps
    // every value to 0.
    const float p = float(v) * factor;
    if (std::isnan(p))
        return 0;
    if (p >= 2147483647.0f)
        return INT32_MAX;
    if (p <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(p);
}

const Json::Value* Member(const Json::Value& object, std::string_view name)
{
    return object.find(name.data(), name.data() + name.size());
}

void HandleCommit(const Json::Value& request, ILinkRequestSink& sink)
{
    const Json::Value* value = Member(request, "value");
    // A missing or non-string value, and any key not listed below, does nothing.
    if (!value || !value->isString())
        return;
    const std::string key = value->asString();
    if (key == "space")
        sink.KeySpace();
    else if (key == "enter")
        sink.KeyLineBreak();
    else if (key == "backspace")
        sink.KeyDelete();
    else if (key == "submit")
        sink.CopyAndSend();
}

void HandleGuestStatus(const Json::Value& request, ILinkRequestSink& sink)
{
    const Json::Value* online = Member(request, "online");
    // A missing or non-boolean online member is ignored.
    if (online && online->isBool())
        sink.SetGuestOnline(online->asBool());
}

} // namespace

std::optional<InkStrokeList> DecodePenwork(const Json::Value& request)
{
    // Both scales stay 0 unless width and height are both present and non-zero.
    float sx = 0.0f;
    float sy = 0.0f;
    const Json::Value* width = Member(request, "width");
    const Json::Value* height = Member(request, "height");
    if (width && height) {
        const int32_t w = ReadInt(*width);
        const int32_t h = ReadInt(*height);
        qn::Log(32, qn::kLogQuillnote, L"width = %d, height = %d", int(w), int(h));
        // A zero size has no scale; its points land on (0, 0) like a missing one.
        if (w != 0 && h != 0) {
            sx = float(GLYPH_CELL) / float(w);
            sy = float(GLYPH_CELL) / float(h);
        }
    }
    const Json::Value* strokes = Member(request, "strokes");
    const Json::Value* intervals = Member(request, "intervals");
    // The size is read first, so the size line is logged even for a request refused here.
    if (!strokes || !intervals || !strokes->isArray() || !intervals->isArray())
        return std::nullopt;

    const Json::ArrayIndex length = strokes->size();
    // Rounds up: 5 entries make 3 pairs, and the last of them reads y as 0.
    const std::size_t pairs = (std::size_t(length) + 1) / 2;
    if (pairs > kMaxPenworkPairs) {
        qn::Log(64, qn::kLogQuillnote, L"WLAN request - Too many points : %d", int(pairs));
        return std::nullopt;
    }

    InkStrokeList list;
    InkStroke current;
    // Example: strokes [10, 20, 30, 40, -1, 0, 5, 6] with intervals [0, 16, 0, 8] give one stroke,
    // (10, 20, 0) then (30, 40, 16), each coordinate scaled; (5, 6) is dropped.
    for (Json::ArrayIndex k = 0; 2 * k < length; ++k) {
        const int32_t x = ReadInt(*strokes, 2 * k);
        const int32_t y = ReadInt(*strokes, 2 * k + 1);
        const int32_t t = ReadInt(*intervals, k);
        // The pen-up marker is tested on the raw values before scaling. Consecutive markers push
        // empty strokes.
        if (x == -1 && y == 0) {
            list.push_back(std::move(current));
            current = InkStroke();
        } else {
            current.push_back(InkPoint{Scale(x, sx), Scale(y, sy), t});
        }
    }
    // Points after the last pen-up belong to no finished stroke.
    return list;
}

void DispatchCloudRequest(const CloudRequest& request, ILinkRequestSink& sink)
{
    const char* text = request.json.c_str();
    qn::Log(32, qn::kLogQuillnote, L"StartTime(T1):ReceiveCloudRequest:%S", request.receivedAt.c_str());
    const std::string now = sio::EventDispatch::LocalTimeText();
    const std::wstring wideNow(now.begin(), now.end());  // digits and punctuation only
    qn::Log(32, qn::kLogQuillnote, L"StartTime(T2):ProcessCloudRequest:%s", wideNow.c_str());

    Json::Value root;
    // Unparseable text is logged with the raw request and dropped.
    if (!sio::JsonText::Parse(request.json, root, sio::Acceptance::Client)) {
        qn::Log(64, qn::kLogQuillnote, L"WLAN request - Bad Json string : %S", text);
        return;
    }
    // Valid JSON that is no object (a number, a string, an array) has no "type" either.
    const Json::Value* type = root.isObject() ? Member(root, "type") : nullptr;
    if (!type) {
        qn::Log(64, qn::kLogQuillnote, L"WLAN request - Bad request, type required : %S", text);
        return;
    }
    // A non-string type becomes the empty name and falls through to the unknown-type branch.
    const std::string name = type->isString() ? type->asString() : std::string();
    try {
        if (name == "penwork") {
            // A refused penwork request calls nothing on the sink but still reaches the final log
            // line.
            if (std::optional<InkStrokeList> strokes = DecodePenwork(root))
                sink.AddStrokes(*strokes);
        } else if (name == "commit") {
            HandleCommit(root, sink);
        } else if (name == "select") {
            // select reads no members; the canvas commits whatever it holds.
            sink.CommitGlyph();
        } else if (name == "guest_status") {
            HandleGuestStatus(root, sink);
        } else {
            qn::Log(64, qn::kLogQuillnote, L"WLAN request - Unknown type : %S", text);
            return;
        }
    } catch (const std::exception& e) {
        qn::Log(64, qn::kLogQuillnote, L"WLAN request - Failed : %S : %S", e.what(), text);
        return;
    }
    qn::Log(32, qn::kLogQuillnote, L"WLAN request : %S", text);
}

bool DrainOneCloudRequest(LinkQueue& queue, ILinkRequestSink& sink)
{
    if (queue.Empty())
        return false;
    std::optional<CloudRequest> request = queue.TakeFront();
    // A take that yields nothing after the check also counts as nothing taken.
    if (!request)
        return false;
    // The idle timer restarts before dispatch, so every taken request counts as presence, even one
    // that is then rejected.
    sink.RestartGuestIdleTimer();
    DispatchCloudRequest(*request, sink);
    return true;
}
