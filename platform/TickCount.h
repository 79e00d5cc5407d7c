#pragma once
// GetTickCount: milliseconds of a monotonic clock as an unsigned 32-bit value;
// it wraps after about 49.7 days, so differences are taken modulo 2^32.
#include <cstdint>

namespace qn {

std::uint32_t TickCount();

} // namespace qn
