/*
 * Reads a multipart/form-data body in place, keeping every part as views into the caller's body.
 * Boundary takes the boundary parameter out of a Content-Type value. Parse checks the media type
 * and builds "--boundary". It then walks the body delimiter by delimiter: after each delimiter
 * comes either "--", which ends the body, or optional spaces or tabs, a CRLF, a header block
 * handed to ParsePartHeaders, and data up to the next CRLF plus delimiter. Parts gather in a local
 * vector that replaces m_parts only on success. Find searches them in order.
 */
#include "relay/MultipartForm.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qn::relay {

namespace {

// Sizes are compared first so std::equal never reads past the end of b. Each char is cast to
// unsigned char because std::tolower of a negative value is undefined.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                  return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
              });
}

// Only spaces and tabs are dropped; CR and LF stay, because lines are split at CRLF before this
// runs.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Splits "a; b=c; d=\"e;f\"" at the semicolons outside quotes, one item per call.
std::string_view NextItem(std::string_view& rest)
{
    // Inside quotes a backslash skips the next character, so \" does not end the quoted text.
    // Example: with rest = ` form-data; name="a;b"` the first call returns "form-data", the second
    // returns `name="a;b"` and leaves rest empty, which ends the callers' loops.
    bool quoted = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            const std::string_view item = rest.substr(0, i);
            rest.remove_prefix(i + 1);
            return Trim(item);
        }
    }
    // With no semicolon left outside quotes, the whole remainder is the last item.
    const std::string_view item = rest;
    rest = {};
    return Trim(item);
}

// A parameter value without its quotes. Escapes inside quotes are kept as they
// are: the names we read never need them, and a view cannot drop them.
std::string_view Unquote(std::string_view value)
{
    value = Trim(value);
    // Both ends must be quotes; a value with a lone quote is returned as it stands.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        return value.substr(1, value.size() - 2);
    return value;
}

// substr that gives an empty view past the end instead of throwing.
std::string_view Slice(std::string_view s, size_t pos, size_t n = std::string_view::npos)
{
    // std::string_view::substr throws when pos is past the end; pos equal to the size already
    // gives an empty view.
    return pos > s.size() ? std::string_view() : s.substr(pos, n);
}

} // namespace

// The first item must be the media type, in any case. Items without '=' or with another name are
// skipped, and the first boundary item decides. Example: `multipart/form-data; charset=x;
// boundary="ab"` gives "ab".
std::string_view MultipartForm::Boundary(std::string_view contentType)
{
    std::string_view rest = contentType;
    const std::string_view type = NextItem(rest);
    if (!EqualsNoCase(type, "multipart/form-data"))
        return {};
    while (!rest.empty()) {
        const std::string_view item = NextItem(rest);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || !EqualsNoCase(Trim(item.substr(0, eq)), "boundary"))
            continue;
        const std::string_view boundary = Unquote(item.substr(eq + 1));
        if (boundary.empty() || boundary.size() > 70)
            return {};
        return boundary;
    }
    return {};
}

// Splits the header block at CRLF. A line without a colon refuses the whole part, and only
// Content-Disposition is read. A later name or filename replaces an earlier one. hasFileName is
// set even for filename="", which tells an empty file name apart from none.
bool MultipartForm::ParsePartHeaders(std::string_view headers, Part& part)
{
    bool disposition = false;
    while (!headers.empty()) {
        const size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return false;
        if (!EqualsNoCase(Trim(line.substr(0, colon)), "content-disposition"))
            continue;
        std::string_view rest = line.substr(colon + 1);
        if (!EqualsNoCase(NextItem(rest), "form-data"))
            return false;
        disposition = true;
        while (!rest.empty()) {
            const std::string_view item = NextItem(rest);
            const size_t eq = item.find('=');
            if (eq == std::string_view::npos)
                continue;
            const std::string_view key = Trim(item.substr(0, eq));
            if (EqualsNoCase(key, "name")) {
                part.name = Unquote(item.substr(eq + 1));
            } else if (EqualsNoCase(key, "filename")) {
                part.fileName = Unquote(item.substr(eq + 1));
                part.hasFileName = true;
            }
        }
    }
    // A part counts only when it has a form-data disposition with a non-empty name.
    return disposition && !part.name.empty();
}

MultipartForm::Status MultipartForm::Parse(std::string_view contentType, std::string_view body)
{
    // Cleared first, so every early return leaves no parts.
    m_parts.clear();
    std::string_view type = contentType;
    // Checked here as well because Boundary returns empty both for another media type and for a
    // bad boundary; this step separates NotMultipart from BadBoundary.
    if (!EqualsNoCase(NextItem(type), "multipart/form-data"))
        return Status::NotMultipart;
    const std::string_view boundary = Boundary(contentType);
    if (boundary.empty())
        return Status::BadBoundary;

    // The first delimiter opens the body or follows a preamble line.
    std::string dash = "--";
    dash += boundary;
    size_t pos;
    // Example: boundary "xyz" and a body starting "--xyz" give pos 5. Otherwise pos lands just
    // after the first "\r\n--xyz" that follows a preamble.
    if (Slice(body, 0, dash.size()) == dash) {
        pos = dash.size();
    } else {
        const size_t at = body.find("\r\n" + dash);
        if (at == std::string_view::npos)
            return Status::Malformed;
        pos = at + 2 + dash.size();
    }
    // Every later delimiter includes the CRLF before it, so that CRLF is not counted as part data.
    const std::string delimiter = "\r\n" + dash;
    std::vector<Part> parts;
    for (;;) {
        // After a delimiter: "--" ends the body, CRLF starts a part.
        if (Slice(body, pos, 2) == "--")
            break;
        // Transport padding may follow a delimiter.
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t'))
            ++pos;
        if (Slice(body, pos, 2) != "\r\n")
            return Status::Malformed;
        pos += 2;
        // headersEnd finds the blank line that ends the header block; a part that starts with an
        // empty line has no headers and is refused.
        const size_t headersEnd = body.find("\r\n\r\n", pos);
        const bool noHeaders = Slice(body, pos, 2) == "\r\n";
        if (!noHeaders && (headersEnd == std::string_view::npos || headersEnd - pos > kMaxPartHeaderBytes))
            return Status::Malformed;
        Part part;
        if (noHeaders || !ParsePartHeaders(Slice(body, pos, headersEnd - pos), part))
            return Status::Malformed;
        // Skips the CRLFCRLF that closes the headers.
        const size_t dataStart = headersEnd + 4;
        const size_t dataEnd = body.find(delimiter, dataStart);
        if (dataEnd == std::string_view::npos)
            return Status::Malformed;   // cut off before its closing delimiter
        part.data = Slice(body, dataStart, dataEnd - dataStart);
        // Checked after the part is read and before it is stored, so kMaxParts parts pass and one
        // more gives TooManyParts.
        if (parts.size() == kMaxParts)
            return Status::TooManyParts;
        parts.push_back(part);
        // pos now points at the "--" or the padding and CRLF that follow the delimiter, where the
        // loop expects them.
        pos = dataEnd + delimiter.size();
    }
    m_parts = std::move(parts);
    return Status::Ok;
}

// Names compare exactly, case included; the first match in body order wins.
const MultipartForm::Part* MultipartForm::Find(std::string_view name) const
{
    for (const Part& part : m_parts) {
        if (part.name == name)
            return &part;
    }
    return nullptr;
}

const char* MultipartForm::Describe(Status status)
{
    switch (status) {
    case Status::Ok: return "ok";
    case Status::NotMultipart: return "not a multipart form";
    case Status::BadBoundary: return "no usable boundary";
    case Status::Malformed: return "malformed form";
    case Status::TooManyParts: return "too many parts";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

} // namespace qn::relay
