#pragma once
// A multipart/form-data body (RFC 7578) read in place: every part's name,
// file name and contents are views into the body, nothing is copied, so a
// large upload costs no second buffer.
#include <cstddef>
#include <string_view>
#include <vector>

namespace qn::relay {

class MultipartForm {
public:
    struct Part {
        std::string_view name;
        std::string_view fileName;   // without quotes; empty when none was given
        bool hasFileName = false;
        std::string_view data;
    };

    enum class Status { Ok, NotMultipart, BadBoundary, Malformed, TooManyParts };

    static constexpr size_t kMaxParts = 16;
    static constexpr size_t kMaxPartHeaderBytes = 4096;

    // The boundary parameter of a Content-Type header ("multipart/form-data;
    // boundary=..."), quoted or not; empty when absent or not 1..70 characters.
    static std::string_view Boundary(std::string_view contentType);

    // `body` must outlive the form. Anything but Ok leaves no parts.
    Status Parse(std::string_view contentType, std::string_view body);

    const std::vector<Part>& Parts() const { return m_parts; }
    // The first part of that name, or nullptr.
    const Part* Find(std::string_view name) const;

    static const char* Describe(Status status);

private:
    bool ParsePartHeaders(std::string_view headers, Part& part);

    std::vector<Part> m_parts;
};

} // namespace qn::relay
