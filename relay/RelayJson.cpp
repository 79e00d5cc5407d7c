/*
 * Parses and writes JSON for the relay through jsoncpp. Parse keeps one strict reader per thread:
 * comments are refused, nesting is capped at kMaxDepth, trailing text, duplicate keys and NaN or
 * Infinity all fail. Write shares one builder that gives compact UTF-8 output, and Event builds on
 * Write.
 */
#include "relay/RelayJson.h"

#include <json/reader.h>
#include <json/writer.h>
#include <memory>

namespace qn::relay {

namespace {

std::unique_ptr<Json::CharReader> MakeReader()
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = false;
    // Past this depth jsoncpp throws rather than failing, which is why Parse catches exceptions.
    builder["stackLimit"] = RelayJson::kMaxDepth;
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["allowSpecialFloats"] = false;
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

bool RelayJson::Parse(std::string_view text, Json::Value& value, std::string& error)
{
    // Built once per thread on the first call, so threads parsing at once never share a reader.
    thread_local std::unique_ptr<Json::CharReader> reader = MakeReader();
    try {
        error.clear();
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &error)) {
            // Keeps the reason short enough to log, e.g. a 300-character message becomes its first
            // 120.
            if (error.size() > 120)
                error.resize(120);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // jsoncpp throws past its stack limit instead of returning false.
        error = e.what();
        return false;
    }
}

std::string RelayJson::Write(const Json::Value& value)
{
    static const Json::StreamWriterBuilder builder = MakeWriterBuilder();
    return Json::writeString(builder, value);
}

std::string RelayJson::Event(std::string_view name, const Json::Value& args)
{
    Json::Value event(Json::objectValue);
    // jsoncpp orders object members by key, so "args" is written before "name" whatever the
    // insertion order.
    event["args"] = args;
    event["name"] = std::string(name);
    return Write(event);
}

} // namespace qn::relay
