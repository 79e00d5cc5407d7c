/*
 * Walks the loaded images with dl_iterate_phdr and identifies each one by the page-rounded lowest
 * address of its PT_LOAD segments. Base takes the first image visited. Ranges lists the segments
 * of the image whose identifier equals the one given. BaseOf finds the image whose loaded segments
 * contain an address. In every case, returning true from a visitor stops the walk.
 */
#include "platform/ExecutableImage.h"

#include <link.h>

namespace qn {
namespace {

std::uintptr_t LowestAddress(const dl_phdr_info* info)
{
    std::uintptr_t lowest = UINTPTR_MAX;
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_addr + info->dlpi_phdr[i].p_vaddr < lowest)
            lowest = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    // An image without PT_LOAD segments gives 0; otherwise the address is rounded down to 4 KiB,
    // so 0x5555001234 becomes 0x5555001000.
    return lowest == UINTPTR_MAX ? 0 : lowest & ~std::uintptr_t(0xfff);
}

template <typename Visit>
void ForEachImage(Visit visit)
{
    // The captureless lambda casts data back to the visitor, and a nonzero return ends
    // dl_iterate_phdr.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) { return (*static_cast<Visit*>(data))(info) ? 1 : 0; }, &visit);
}

} // namespace

std::uintptr_t ExecutableImage::Base()
{
    std::uintptr_t base = 0;
    // The main program comes first.
    ForEachImage([&](dl_phdr_info* info) {
        // Returning true right away keeps only the first image visited.
        base = LowestAddress(info);
        return true;
    });
    return base;
}

std::vector<ExecutableImage::Range> ExecutableImage::Ranges(std::uintptr_t base)
{
    std::vector<Range> ranges;
    ForEachImage([&](dl_phdr_info* info) {
        // Returning false moves on to the next image.
        if (LowestAddress(info) != base)
            return false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& ph = info->dlpi_phdr[i];
            if (ph.p_type == PT_LOAD)
                ranges.push_back({info->dlpi_addr + ph.p_vaddr, info->dlpi_addr + ph.p_vaddr + ph.p_memsz, (ph.p_flags & PF_X) != 0});
        }
        return true;
    });
    return ranges;
}

std::uintptr_t ExecutableImage::BaseOf(const void* address)
{
    const auto a = reinterpret_cast<std::uintptr_t>(address);
    std::uintptr_t base = 0;
    ForEachImage([&](dl_phdr_info* info) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const auto& ph = info->dlpi_phdr[i];
            // The end is exclusive and uses p_memsz, so it also covers zero-filled memory beyond
            // the file contents.
            if (ph.p_type == PT_LOAD && a >= info->dlpi_addr + ph.p_vaddr && a < info->dlpi_addr + ph.p_vaddr + ph.p_memsz) {
                base = LowestAddress(info);
                return true;
            }
        }
        return false;
    });
    return base;
}

} // namespace qn
