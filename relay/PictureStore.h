#pragma once
// The uploaded pictures on disk: one file per picture in one folder, named by
// 128 random bits ("<32 hex digits>.png"), never by anything a request says.
// A quota on bytes and files keeps the disk from filling up: the oldest
// pictures go first. Not thread-safe; the relay's network thread owns it.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qn::relay {

class PictureStore {
public:
    struct Limits {
        std::uint64_t quotaBytes = 256ull << 20;
        size_t maxFiles = 4096;
    };

    PictureStore(std::string folder, Limits limits);

    // Creates the folder (private to the user) and takes in the pictures
    // already there, oldest first. False with error filled when unusable.
    bool Open(std::string* error);
    bool IsOpen() const { return m_open; }

    // Writes the bytes under a new name, after making room; the name, or
    // nothing (error filled) when it cannot be stored.
    std::optional<std::string> Put(std::string_view bytes, std::string* error);
    // The stored bytes of a well-formed name, or nothing.
    std::optional<std::string> Get(std::string_view name) const;

    static bool IsWellFormedName(std::string_view name);
    // 16 bytes from the cryptographic random source as hex, + ".png".
    static std::string NewName();

    const std::string& Folder() const { return m_folder; }
    std::uint64_t UsedBytes() const { return m_used; }
    size_t Count() const { return m_files.size(); }

private:
    struct Entry {
        std::string name;
        std::uint64_t size;
    };
    void RemoveOldest();

    std::string m_folder;
    Limits m_limits;
    bool m_open = false;
    std::deque<Entry> m_files;   // oldest first
    std::uint64_t m_used = 0;
};

} // namespace qn::relay
