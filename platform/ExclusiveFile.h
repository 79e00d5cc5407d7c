#pragma once
// A file opened for reading and writing that nobody else may open meanwhile:
// the stand-in of a Win32 open with share mode 0. Opening takes
// flock(LOCK_EX | LOCK_NB) on the descriptor; while another process (or
// another ExclusiveFile in this one) holds the lock, Open fails with Busy.
// Cooperating writers must use this class (or flock(1)); the lock is advisory.
#include <cstdint>
#include <string>

namespace qn {

class ExclusiveFile {
public:
    enum class Status { Ok, Busy, Failed };

    ExclusiveFile() = default;
    ~ExclusiveFile();
    ExclusiveFile(const ExclusiveFile&) = delete;
    ExclusiveFile& operator=(const ExclusiveFile&) = delete;

    // Creates the file (mode 0600) when missing.
    Status Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // -1 on failure.
    std::int64_t Size() const;
    // Reads exactly `length` bytes from the start.
    bool ReadAll(void* buffer, size_t length);
    // Writes the buffer from the start and cuts the file after it. Other
    // readers see the new content at once; it is not flushed to the disk
    // (a flush costs the UI thread 10 ms and more on a busy disk at every
    // recorded user action, and the statistics are not worth that).
    bool Replace(const void* buffer, size_t length);

private:
    int fd_ = -1;
};

} // namespace qn
