#pragma once
// The program's own image in memory: the stand-in of a module instance handle
// (its lowest mapped address) and the address ranges it occupies.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qn {

class ExecutableImage {
public:
    struct Range {
        std::uintptr_t start;
        std::uintptr_t end;  // one past the last byte
        bool executable;
    };

    // The load address of the main executable.
    static std::uintptr_t Base();
    // The loaded segments of the image whose load address is `base`; empty when none is.
    static std::vector<Range> Ranges(std::uintptr_t base);
    // The load address of the image that holds `address`, or 0.
    static std::uintptr_t BaseOf(const void* address);
};

} // namespace qn
