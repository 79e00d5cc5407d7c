/*
 * Checks one phone request parsed into a JSON tree and rebuilds it with only the members the
 * desktop reads. Normalize requires an object with a string type and branches on it. Penwork
 * checks and copies width, height, strokes and intervals; select keeps only its type; commit keeps
 * a value from four keys. Every other type is refused. Each refusal sets error and returns
 * nothing.
 */
#include "relay/PhoneRequest.h"

namespace qn::relay {

namespace {

bool IsIntIn(const Json::Value& v, int low, int high)
{
    // asInt runs only after isInt has passed.
    return v.isInt() && v.asInt() >= low && v.asInt() <= high;
}

std::optional<Json::Value> Penwork(const Json::Value& request, std::string& error)
{
    // A missing member reads as a null value, which fails the checks below.
    const Json::Value& width = request["width"];
    const Json::Value& height = request["height"];
    const Json::Value& strokes = request["strokes"];
    const Json::Value& intervals = request["intervals"];
    if (!IsIntIn(width, 1, PhoneRequest::kMaxPadSize) || !IsIntIn(height, 1, PhoneRequest::kMaxPadSize)) {
        error = "penwork needs integer width and height";
        return std::nullopt;
    }
    if (!strokes.isArray() || !intervals.isArray() || strokes.size() % 2 != 0) {
        error = "penwork needs arrays strokes (pairs) and intervals";
        return std::nullopt;
    }
    // Example: six numbers make three pairs, which need exactly three intervals.
    const Json::ArrayIndex pairs = strokes.size() / 2;
    if (pairs > PhoneRequest::kMaxPairs) {
        error = "penwork has too many points";
        return std::nullopt;
    }
    if (intervals.size() != pairs) {
        error = "penwork needs one interval per pair";
        return std::nullopt;
    }
    // Rebuilt as plain integers: 3.0 is read as 3 and written back as 3.
    Json::Value points(Json::arrayValue);
    Json::Value times(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < strokes.size(); ++i) {
        // Each coordinate must lie in -1..kMaxCoordinate.
        if (!IsIntIn(strokes[i], -1, PhoneRequest::kMaxCoordinate)) {
            error = "penwork coordinate is not a small integer";
            return std::nullopt;
        }
        points.append(strokes[i].asInt());
    }
    for (Json::ArrayIndex i = 0; i < pairs; ++i) {
        if (!IsIntIn(intervals[i], 0, PhoneRequest::kMaxInterval)) {
            error = "penwork interval is not a small integer";
            return std::nullopt;
        }
        times.append(intervals[i].asInt());
    }
    // Built fresh, so no member outside these five reaches the desktop.
    Json::Value out(Json::objectValue);
    out["type"] = "penwork";
    out["width"] = width.asInt();
    out["height"] = height.asInt();
    out["strokes"] = std::move(points);
    out["intervals"] = std::move(times);
    return out;
}

} // namespace

std::optional<Json::Value> PhoneRequest::Normalize(const Json::Value& request, std::string& error)
{
    // isObject is tested first, so the type is looked up only on an object.
    if (!request.isObject() || !request["type"].isString()) {
        error = "request is not an object with a string type";
        return std::nullopt;
    }
    const std::string type = request["type"].asString();
    if (type == "penwork")
        return Penwork(request, error);
    if (type == "select") {
        Json::Value out(Json::objectValue);
        out["type"] = "select";
        return out;
    }
    if (type == "commit") {
        const Json::Value& value = request["value"];
        if (!value.isString()) {
            error = "commit needs a string value";
            return std::nullopt;
        }
        const std::string key = value.asString();
        // The same four keys the scanner's IsKey accepts.
        if (key != "space" && key != "enter" && key != "backspace" && key != "submit") {
            error = "commit value is not a known key";
            return std::nullopt;
        }
        Json::Value out(Json::objectValue);
        out["type"] = "commit";
        out["value"] = key;
        return out;
    }
    // guest_status is the relay's own word; a phone may not forge it.
    error = "request type is not one a phone may send";
    return std::nullopt;
}

} // namespace qn::relay
