/*
 * Replaces a file by writing through a mkstemp temporary beside it and renaming that over the
 * target, so readers see either the old content or the complete new content. The caller's callback
 * fills the stream. Flush, the stream error check, fsync and close must all succeed before the
 * rename. Any failure unlinks the temporary and logs the failing step with its errno.
 */
#include "host/AtomicFile.h"

#include "host/Log.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qn {

namespace {

// Gives the parent folder for the directory fsync after the rename: "a/b.ini" gives "a", "/x"
// gives "/", and a bare "x" gives ".".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void LogFailure(const char* step, const std::string& path, int error)
{
    Log(48, kLogQuillnote, L"cannot write %S (%S): %S", path.c_str(), step, std::strerror(error));
}

} // namespace

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write)
{
    // A write past a file size limit would otherwise kill the process.
    std::signal(SIGXFSZ, SIG_IGN);

    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        LogFailure("create temporary file", path, errno);
        return false;
    }
    std::FILE* stream = fdopen(fd, "wb");
    if (!stream) {
        LogFailure("open temporary file", path, errno);
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    bool ok = write(stream);
    // The callback sets no errno, so its own failure is logged as EIO.
    int error = ok ? 0 : EIO;
    if (ok && std::fflush(stream) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && std::ferror(stream)) {
        ok = false;
        error = EIO;
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    // fclose runs even after an earlier failure so the descriptor is released; its error only
    // counts when nothing failed before it.
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        LogFailure("write", path, error);
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        LogFailure("rename", path, errno);
        unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

} // namespace qn
