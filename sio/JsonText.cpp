/*
 * Wraps jsoncpp so socket.io code parses and writes JSON one way. MakeReader turns an Acceptance
 * into reader settings. Parse keeps one reader of each kind per thread and turns a thrown error
 * into false with a reason cut to 120 bytes. Write and Event produce compact UTF-8 from one shared
 * writer builder.
 */
#include "sio/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>
#include <memory>

namespace sio {

namespace {

std::unique_ptr<Json::CharReader> MakeReader(Acceptance acceptance)
{
    Json::CharReaderBuilder builder;
    // Comments are never attached to parsed values; whether they are allowed at all depends on the
    // acceptance.
    builder["collectComments"] = false;
    if (acceptance == Acceptance::Relay) {
        builder["allowComments"] = false;
        builder["stackLimit"] = JsonText::kRelayMaxDepth;
        // Relay text must be exactly one JSON value, with unique keys and no NaN or Infinity
        // literals.
        builder["failIfExtra"] = true;
        builder["rejectDupKeys"] = true;
        builder["allowSpecialFloats"] = false;
    } else {
        // Client acceptance keeps every other builder default and only bounds the nesting depth.
        builder["stackLimit"] = JsonText::kClientMaxDepth;
    }
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

Json::StreamWriterBuilder MakeWriterBuilder()
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return builder;
}

} // namespace

bool JsonText::Parse(std::string_view text, Json::Value& value, Acceptance acceptance, std::string* error)
{
    // A CharReader keeps parse state: one per thread and acceptance.
    thread_local const std::unique_ptr<Json::CharReader> client = MakeReader(Acceptance::Client);
    thread_local const std::unique_ptr<Json::CharReader> relay = MakeReader(Acceptance::Relay);
    Json::CharReader& reader = acceptance == Acceptance::Relay ? *relay : *client;
    std::string reason;
    bool ok = false;
    try {
        ok = reader.parse(text.data(), text.data() + text.size(), &value, &reason);
    } catch (const std::exception& e) {
        // jsoncpp throws past its stack limit instead of returning false.
        reason = e.what();
    }
    if (!ok && error) {
        if (reason.size() > 120)
            reason.resize(120);
        *error = std::move(reason);
    }
    return ok;
}

std::string JsonText::Write(const Json::Value& value)
{
    // Built once and only read afterwards; writeString makes a new writer from it on each call.
    static const Json::StreamWriterBuilder builder = MakeWriterBuilder();
    return Json::writeString(builder, value);
}

std::string JsonText::Event(std::string_view name, const Json::Value& args)
{
    Json::Value event(Json::objectValue);
    // Insertion order does not matter: object members are written in ascending key order, so
    // "args" comes before "name".
    event["args"] = args;
    event["name"] = std::string(name);
    return Write(event);
}

} // namespace sio
