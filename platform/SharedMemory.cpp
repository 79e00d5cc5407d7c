/*
 * Creates, removes and reads POSIX shared memory blocks under /dev/shm. The crash-time writer
 * builds the path into a fixed buffer with PathOf and writes with plain open, ftruncate and
 * pwrite, so nothing is allocated on that path. The reader uses shm_open with a leading slash on
 * the name and accepts only a regular file owned by the calling user and no larger than its limit.
 */
#include "platform/SharedMemory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

bool SharedMemory::PathOf(const char* name, char (&out)[kMaxPath])
{
    static constexpr char kFolder[] = "/dev/shm/";
    const std::size_t folder = sizeof kFolder - 1;
    const std::size_t length = std::strlen(name);
    // "/dev/shm/" is 9 characters, so with kMaxPath 96 a name of up to 86 characters fits (9 + 86
    // + 1 = 96); a slash is refused so the name stays one entry in the folder.
    if (length == 0 || folder + length + 1 > kMaxPath || std::strchr(name, '/'))
        return false;
    std::memcpy(out, kFolder, folder);
    std::memcpy(out + folder, name, length + 1);
    return true;
}

bool SharedMemory::Create(const char* path, const void* data, std::size_t bytes)
{
    // open(2) on the shm folder is what shm_open does, without its allocation-free guarantee in doubt.
    const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The umask can narrow the mode given to open, so fchmod sets exactly 0600 afterwards.
    fchmod(fd, 0600);
    bool ok = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (ok && done < bytes) {
        const ssize_t n = pwrite(fd, p + done, bytes - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? std::size_t(n) : 0;
    }
    close(fd);
    // A failed block is unlinked, so a later Create on the same path is not refused by O_EXCL.
    if (!ok)
        unlink(path);
    return ok;
}

void SharedMemory::Remove(const char* path) { unlink(path); }

std::optional<std::string> SharedMemory::Read(const std::string& name, std::size_t maxBytes)
{
    const int fd = shm_open(("/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (fstat(fd, &st) == 0 && st.st_uid == getuid() && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= maxBytes) {
        std::string data(std::size_t(st.st_size), '\0');
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        // A short read (the file shrank, or read failed) yields nothing rather than part of the
        // block.
        if (done == data.size())
            bytes = std::move(data);
    }
    close(fd);
    return bytes;
}

} // namespace qn
