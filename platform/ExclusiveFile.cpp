/*
 * Holds one descriptor with an exclusive flock, and fd_ is -1 whenever nothing is open. Open first
 * closes any earlier file, then creates the file if needed, requires a regular file and takes the
 * lock without waiting. ReadAll and Replace use positional I/O from offset 0, so no shared file
 * position matters.
 */
#include "platform/ExclusiveFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qn {

ExclusiveFile::~ExclusiveFile() { Close(); }

ExclusiveFile::Status ExclusiveFile::Open(const std::string& path)
{
    Close();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::Failed;
    struct stat st {};
    // Anything that is not a regular file, such as a directory or a FIFO, fails.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return Status::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        // EWOULDBLOCK means another holder has the lock, which is reported as Busy rather than
        // Failed.
        return err == EWOULDBLOCK ? Status::Busy : Status::Failed;
    }
    fd_ = fd;
    return Status::Ok;
}

void ExclusiveFile::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

std::int64_t ExclusiveFile::Size() const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

bool ExclusiveFile::ReadAll(void* buffer, size_t length)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd_, p + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 means the file ended before `length` bytes, so the call fails.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ExclusiveFile::Replace(const void* buffer, size_t length)
{
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(fd_, p + done, length - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    // The file is cut after the new bytes, so writing 100 bytes over a 300-byte file leaves 100
    // bytes.
    return ftruncate(fd_, static_cast<off_t>(length)) == 0;
}

} // namespace qn
