/*
 * Serves the phone page's files by bare name. The built-in kFiles table decides which names exist.
 * With no folder the bytes come from that table; with a folder the file of the same name is read
 * from it instead. ContentType picks a MIME type from the extension.
 */
#include "relay/PageStore.h"

#include <fstream>
#include <sstream>

namespace qn::relay {

std::optional<std::string> PageStore::Read(const std::string& name) const
{
    // A leading dot is also refused, so hidden files in the folder cannot be named.
    if (name.empty() || name.size() > 64 || name.find('/') != std::string::npos || name.find("..") != std::string::npos
        || name[0] == '.')
        return std::nullopt;
    for (size_t i = 0; i < kFileCount; ++i) {
        if (name != kFiles[i].name)
            continue;
        if (m_folder.empty())
            return std::string(reinterpret_cast<const char*>(kFiles[i].data), kFiles[i].size);
        std::ifstream in(m_folder + "/" + name, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return std::nullopt;
}

const char* PageStore::ContentType(const std::string& name)
{
    const auto dot = name.rfind('.');
    // The extension is what follows the last dot and is compared in its exact case, so "A.HTML"
    // gets application/octet-stream.
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext == "html")
        return "text/html; charset=utf-8";
    if (ext == "css")
        return "text/css; charset=utf-8";
    if (ext == "js")
        return "text/javascript; charset=utf-8";
    if (ext == "png")
        return "image/png";
    if (ext == "svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

} // namespace qn::relay
