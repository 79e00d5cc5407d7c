#pragma once
// The phone page's files, compiled into the relay (or read from a folder while
// the page is being worked on).
#include <cstddef>
#include <optional>
#include <string>

namespace qn::relay {

class PageStore {
public:
    struct File {
        const char* name;
        const unsigned char* data;
        size_t size;
    };

    // folder empty: the built-in files.
    explicit PageStore(std::string folder = {}) : m_folder(std::move(folder)) {}

    // name is a bare file name ("index.html"); anything with a slash or "..", or
    // not in the page, gives nothing.
    std::optional<std::string> Read(const std::string& name) const;
    static const char* ContentType(const std::string& name);

private:
    static const File kFiles[];
    static const size_t kFileCount;
    std::string m_folder;
};

} // namespace qn::relay
