/*
 * Keeps uploaded pictures in one folder as files named by 32 random lowercase hex digits plus
 * ".png", within a byte quota and a file count. Open creates the folder, limits it to its owner,
 * and rebuilds m_files oldest first with its total m_used from the well-formed files already
 * there. Put first evicts oldest files until the new picture fits, then writes it under a
 * temporary name and renames it into place. Get reads a picture back by name. Put and Get do
 * nothing until Open has succeeded, which sets m_open.
 */
#include "relay/PictureStore.h"

#include "relay/RelayLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <openssl/rand.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qn::relay {

namespace fs = std::filesystem;

namespace {

// Sixteen random bytes, two hex digits each.
constexpr size_t kNameHexDigits = 32;

// Loops over partial writes and retries on EINTR; a write of zero bytes counts as failure so the
// loop cannot spin.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

} // namespace

PictureStore::PictureStore(std::string folder, Limits limits) : m_folder(std::move(folder)), m_limits(limits) {}

bool PictureStore::IsWellFormedName(std::string_view name)
{
    // Only lowercase hex before ".png", so a valid name holds no slash or dot. Temporary ".part-"
    // files never match, so Open ignores them.
    if (name.size() != kNameHexDigits + 4 || name.substr(kNameHexDigits) != ".png")
        return false;
    return std::all_of(name.begin(), name.begin() + kNameHexDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string PictureStore::NewName()
{
    unsigned char bytes[kNameHexDigits / 2];
    // RAND_bytes returns 1 only on success.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no cryptographic random source");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char b : bytes) {
        name += kHex[b >> 4];
        name += kHex[b & 15];
    }
    return name + ".png";
}

bool PictureStore::Open(std::string* error)
{
    std::error_code ec;
    fs::create_directories(m_folder, ec);
    if (ec || !fs::is_directory(m_folder, ec)) {
        if (error)
            *error = "cannot create the picture folder " + m_folder;
        return false;
    }
    // Any error from setting the permissions is ignored.
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, ec);

    struct Found {
        std::string name;
        std::uint64_t size;
        fs::file_time_type time;
    };
    std::vector<Found> found;
    // Listing stops at the first directory error; files listed until then are kept.
    for (fs::directory_iterator it(m_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code fec;
        if (!IsWellFormedName(name) || !it->is_regular_file(fec))
            continue;
        found.push_back({name, it->file_size(fec), it->last_write_time(fec)});
    }
    // Sorted by write time, so the front is the oldest, the same order Put keeps by appending.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.time < b.time; });
    m_files.clear();
    m_used = 0;
    for (const Found& f : found) {
        m_files.push_back({f.name, f.size});
        m_used += f.size;
    }
    m_open = true;
    // A quota lowered since the last run applies at once.
    while (!m_files.empty() && (m_used > m_limits.quotaBytes || m_files.size() > m_limits.maxFiles))
        RemoveOldest();
    return true;
}

void PictureStore::RemoveOldest()
{
    const Entry oldest = m_files.front();
    m_files.pop_front();
    // std::min keeps the unsigned total from wrapping if a recorded size exceeds it.
    m_used -= std::min(m_used, oldest.size);
    std::error_code ec;
    // The entry is already out of the accounting; a failed removal is only logged.
    fs::remove(fs::path(m_folder) / oldest.name, ec);
    if (ec)
        RelayLog::Write(RelayLog::Warning, "cannot remove the old picture %s: %s", oldest.name.c_str(), ec.message().c_str());
}

std::optional<std::string> PictureStore::Put(std::string_view bytes, std::string* error)
{
    auto fail = [error](const std::string& text) -> std::optional<std::string> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    if (!m_open)
        return fail("the picture store is not open");
    // Refused before anything is evicted, so a picture that could never fit costs no stored files.
    if (bytes.size() > m_limits.quotaBytes || m_limits.maxFiles == 0)
        return fail("the picture is larger than the store");
    // Example: quota 10 MB with 9.5 MB used and a 1 MB picture; the oldest files go until the
    // total plus 1 MB is at most 10 MB.
    while (!m_files.empty() && (m_used + bytes.size() > m_limits.quotaBytes || m_files.size() + 1 > m_limits.maxFiles))
        RemoveOldest();

    std::string name;
    try {
        name = NewName();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // Written under a temporary name and renamed, so a reader never sees half a picture.
    const std::string target = m_folder + "/" + name;
    const std::string temporary = m_folder + "/.part-" + name;
    // O_EXCL never reuses an existing file, O_NOFOLLOW refuses a symbolic link, and mode 0600
    // leaves the file to its owner.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(std::string("cannot create a picture file: ") + std::strerror(errno));
    const bool written = WriteAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        // errno is read before unlink can change it.
        const std::string why = std::strerror(errno);
        ::unlink(temporary.c_str());
        return fail("cannot write a picture file: " + why);
    }
    // The newest picture goes to the back, so eviction takes the oldest first.
    m_files.push_back({name, bytes.size()});
    m_used += bytes.size();
    return name;
}

std::optional<std::string> PictureStore::Get(std::string_view name) const
{
    if (!m_open || !IsWellFormedName(name))
        return std::nullopt;
    const std::string path = m_folder + "/" + std::string(name);
    // O_NOFOLLOW refuses a symbolic link in place of the picture.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    // Only a regular file no larger than the quota is read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::uint64_t(st.st_size) <= m_limits.quotaBytes) {
        std::string data(size_t(st.st_size), '\0');
        size_t got = 0;
        while (got < data.size()) {
            const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        // A short read leaves bytes empty, so a partly read file returns nothing.
        if (got == data.size())
            bytes = std::move(data);
    }
    ::close(fd);
    return bytes;
}

} // namespace qn::relay
