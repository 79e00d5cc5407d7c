#pragma once
// Named shared memory: POSIX shared memory objects (/dev/shm/<name>), private
// to the user (mode 0600). The crash path creates and fills a block with
// async-signal-safe calls only; another process reads it by name.
#include <cstddef>
#include <optional>
#include <string>

namespace qn {

class SharedMemory {
public:
    static constexpr std::size_t kMaxPath = 96;

    // "/dev/shm/<name>" into `out` (NUL-terminated); false when it does not fit.
    static bool PathOf(const char* name, char (&out)[kMaxPath]);

    // Async-signal-safe. Creates a new block of `bytes` bytes holding `data`;
    // false when the block exists already or cannot be written.
    static bool Create(const char* path, const void* data, std::size_t bytes);
    static void Remove(const char* path);

    // The whole block; nothing when it is missing, not ours, or larger than maxBytes.
    static std::optional<std::string> Read(const std::string& name, std::size_t maxBytes);
};

} // namespace qn
